#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One entry of a hand-written archive. Names are raw bytes: backslashes, NULs, "..", drive
// letters and absolute paths all go in as given, which no zip writer library allows.
struct ZipEntry
{
    QByteArray name;
    QByteArray data;
    quint16 method = 0; // 0 stored, 8 deflated; any other value is written with the data as is
    quint16 flags = 0;  // general purpose bit flag (bit 0: encrypted)
    quint8 hostSystem = 0; // "made by" system: 0 MS-DOS, 3 Unix
    quint32 externalAttributes = 0;
    // Damage for corrupt-archive cases: a wrong CRC-32, bytes written in place of the (compressed)
    // data, sizes replaced in the central directory only, a raw extra field in both headers.
    std::optional<quint32> crc32;
    std::optional<QByteArray> payload;
    std::optional<quint32> centralSizes;
    QByteArray extra;
};

ZipEntry fileEntry(const QByteArray &name, const QByteArray &data);
// Made on Unix with st_mode (type and permission bits) in the high 16 bits of the attributes.
ZipEntry unixEntry(const QByteArray &name, const QByteArray &data, quint32 mode);
// Carries the MS-DOS directory attribute; the name may or may not end in "/".
ZipEntry directoryEntry(const QByteArray &name);

// Local headers and data, central directory, end record.
QByteArray buildZip(const QList<ZipEntry> &entries);
bool writeZip(const QString &path, const QList<ZipEntry> &entries);
