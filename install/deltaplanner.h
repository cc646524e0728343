#pragma once

#include "install/deltaassembler.h"
#include "install/stepcontrol.h"

#include <QList>
#include <QString>
#include <QStringList>

// A guess where a seed holds part of the new archive: the archive's bytes [start, end) would be
// at the same offsets plus shift in seed file `file`. Guesses come from what the two archives'
// central directories say about their entries; a wrong guess costs a few checksums, never a
// wrong byte, because every block is checked against the index before it is taken.
struct SeedGuess
{
    qint64 start = 0;
    qint64 end = 0;
    int file = 0;
    qint64 shift = 0;
};

struct SeedScan
{
    qint64 seedBytes = 0; // the size of every seed file together: the progress total
    qint64 bytesRead = 0;
};

// How many threads read the seeds at once: a few, for the disk soon sets the pace.
int seedReadingThreads();

// Puts every block of the new archive that the seed files hold into the assembler. The guesses
// are tried first, block by block, and need one strong checksum per block; the blocks are shared
// out among `threads` threads for this. Only the parts of the seeds that no guess used are then
// scanned at every offset with the rolling checksum, as zsync does, for blocks that moved.
// Reports progress over the seeds' bytes and stops when the control asks. False with error on a
// failed read or write, or when cancelled.
bool fillFromSeeds(const QStringList &seedFiles, QList<SeedGuess> guesses, DeltaAssembler &assembler,
                   SeedScan *scan, QString *error, const StepControl &control = {},
                   int threads = seedReadingThreads());
