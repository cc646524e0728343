#pragma once

#include <QByteArray>
#include <QString>

// Whether the stock zsyncmake (Debian package zsync) is on PATH.
bool hasZsyncmake();

// The block index the stock zsyncmake (Debian package zsync) writes for data with the given
// block size; empty with problem filled when the tool is missing or fails.
QByteArray zsyncmakeIndex(const QByteArray &data, int blockSize, QString *problem);
