/*
 * Computes the zip CRC-32 with lookup tables that are built once. A byte-at-a-time table and
 * fifteen tables derived from it let the main loop fold sixteen bytes per step; the single-byte
 * loop then handles the rest.
 */
#include "install/crc32.h"

#include <QtEndian>

#include <array>
#include <cstring>

namespace {

// Sixteen bytes a step through sixteen tables ("slicing"): about four times as fast as a byte a
// step, which is what sets the pace of extracting and verifying stored entries.
constexpr int sliceBytes = 16;
using Tables = std::array<std::array<quint32, 256>, sliceBytes>;

Tables makeTables()
{
    Tables tables{};
    for (quint32 byte = 0; byte < 256; ++byte) {
        quint32 crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        tables[0][byte] = crc;
    }
    for (int slice = 1; slice < sliceBytes; ++slice)
        for (int byte = 0; byte < 256; ++byte)
            tables[slice][byte] = (tables[slice - 1][byte] >> 8) ^ tables[0][tables[slice - 1][byte] & 0xffu];
    return tables;
}

const Tables tables = makeTables();

} // namespace

quint32 updateCrc32(quint32 crc, const char *data, qint64 size)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    // The inversion at both ends lets a result be passed back in to continue the same checksum.
    crc = ~crc;
    for (; size >= sliceBytes; bytes += sliceBytes, size -= sliceBytes) {
        quint32 words[sliceBytes / 4];
        for (int word = 0; word < sliceBytes / 4; ++word)
            words[word] = qFromLittleEndian<quint32>(bytes + 4 * word);
        words[0] ^= crc;
        quint32 next = 0;
        for (int word = 0; word < sliceBytes / 4; ++word) {
            const quint32 value = words[word];
            // Earlier bytes use higher tables because more of the sixteen bytes still follow them:
            // byte 0 uses table 15, byte 15 uses table 0.
            const int table = sliceBytes - 1 - 4 * word;
            next ^= tables[table][value & 0xffu] ^ tables[table - 1][(value >> 8) & 0xffu]
                ^ tables[table - 2][(value >> 16) & 0xffu] ^ tables[table - 3][value >> 24];
        }
        crc = next;
    }
    for (; size > 0; ++bytes, --size)
        crc = (crc >> 8) ^ tables[0][(crc ^ *bytes) & 0xffu];
    return ~crc;
}
