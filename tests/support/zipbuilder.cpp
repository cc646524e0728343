/*
 * Builds zip archives byte by byte for tests, so entries can carry names, methods, flags, sizes
 * and checksums that a normal zip writer would refuse. buildZip walks the entries once. Each local
 * header and its data go into one buffer, and the matching central directory record goes into a
 * second. The local offset is noted first so the central record can point back to it. The end
 * record after both buffers gives the entry count, the directory size and the directory start.
 * Deflated data and CRC-32 values come from miniz, and writeZip stores the finished bytes on disk.
 */
#include "zipbuilder.h"

#include <QFile>
#include <QtEndian>
#include <miniz.h>

namespace {

// One value serves as "version needed" in both headers and as the low byte of the central "made
// by" field.
constexpr quint16 versionNeeded = 20;
// 2024-01-01 00:00 in MS-DOS form.
constexpr quint16 dosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
// Every entry gets the same fixed time stamp, so the same entries always give byte-identical
// archives.
constexpr quint16 dosTime = 0;

// Zip header fields are little-endian on every host; for example, 0x0102 is appended as the bytes
// 02 01.
void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// With only the probe count as flags, tdefl produces raw deflate without a zlib header, which is
// the form method 8 entries hold. The heap block belongs to miniz, so it is copied into the
// QByteArray and then released with mz_free.
QByteArray rawDeflate(const QByteArray &data)
{
    size_t length = 0;
    void *compressed = tdefl_compress_mem_to_heap(data.constData(), size_t(data.size()), &length,
                                                  TDEFL_DEFAULT_MAX_PROBES);
    const QByteArray result(static_cast<const char *>(compressed), qsizetype(length));
    mz_free(compressed);
    return result;
}

} // namespace

ZipEntry fileEntry(const QByteArray &name, const QByteArray &data)
{
    ZipEntry entry;
    entry.name = name;
    entry.data = data;
    return entry;
}

// Shifting moves st_mode into bits 16 to 31, and host system 3 tells readers to look there. For
// example, 0120777 gives a link entry and 0100644 gives a file with no execute bits.
ZipEntry unixEntry(const QByteArray &name, const QByteArray &data, quint32 mode)
{
    ZipEntry entry = fileEntry(name, data);
    entry.hostSystem = 3;
    entry.externalAttributes = mode << 16;
    return entry;
}

// An empty name body gives sizes 0 and CRC-32 0. hostSystem stays 0, so readers take the low byte
// of the attributes as MS-DOS bits.
ZipEntry directoryEntry(const QByteArray &name)
{
    ZipEntry entry = fileEntry(name, QByteArray());
    entry.externalAttributes = 0x10;
    return entry;
}

QByteArray buildZip(const QList<ZipEntry> &entries)
{
    QByteArray body;
    QByteArray central;
    for (const ZipEntry &entry : entries) {
        // A payload override replaces whatever would be stored. The CRC and the uncompressed size
        // still come from data, so the headers can disagree with the bytes on purpose.
        const QByteArray payload =
            entry.payload.value_or(entry.method == MZ_DEFLATED ? rawDeflate(entry.data) : entry.data);
        const quint32 crc = entry.crc32.value_or(
            quint32(mz_crc32(MZ_CRC32_INIT, reinterpret_cast<const unsigned char *>(entry.data.constData()),
                             size_t(entry.data.size()))));
        // Taken before the header is written, this is where the entry starts; the central record
        // stores it so readers can seek from the directory to the entry.
        const quint32 localOffset = quint32(body.size());

        put32(body, 0x04034b50);
        put16(body, versionNeeded);
        put16(body, entry.flags);
        put16(body, entry.method);
        put16(body, dosTime);
        put16(body, dosDate);
        put32(body, crc);
        // The compressed size is the length of what is actually written, and the uncompressed size
        // is the length of data.
        put32(body, quint32(payload.size()));
        put32(body, quint32(entry.data.size()));
        put16(body, quint16(entry.name.size()));
        put16(body, quint16(entry.extra.size()));
        // Name and extra field go in raw, without any check or encoding.
        body += entry.name + entry.extra + payload;

        put32(central, 0x02014b50);
        // The host system sits in the upper byte and the version in the lower byte; for example,
        // hostSystem 3 gives 0x0314.
        put16(central, quint16(entry.hostSystem << 8 | versionNeeded));
        put16(central, versionNeeded);
        put16(central, entry.flags);
        put16(central, entry.method);
        put16(central, dosTime);
        put16(central, dosDate);
        put32(central, crc);
        // centralSizes replaces both sizes here but not in the local header, so the directory and
        // the local data disagree.
        put32(central, entry.centralSizes.value_or(quint32(payload.size())));
        put32(central, entry.centralSizes.value_or(quint32(entry.data.size())));
        put16(central, quint16(entry.name.size()));
        put16(central, quint16(entry.extra.size()));
        put16(central, 0); // comment length
        put16(central, 0); // disk number
        put16(central, 0); // internal attributes
        put32(central, entry.externalAttributes);
        put32(central, localOffset);
        central += entry.name + entry.extra;
    }

    // The central directory starts right after the last entry's data, so body.size() is its offset
    // in the end record.
    QByteArray archive = body + central;
    put32(archive, 0x06054b50);
    // Both disk numbers are 0, which marks a single-disk archive.
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, quint16(entries.size()));
    put16(archive, quint16(entries.size()));
    put32(archive, quint32(central.size()));
    put32(archive, quint32(body.size()));
    put16(archive, 0); // comment length
    return archive;
}

// Returns false when the file cannot be opened, is written short or fails to flush; in the last
// two cases a partial file stays behind.
bool writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    const QByteArray bytes = buildZip(entries);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}
