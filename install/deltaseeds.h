#pragma once

#include "install/deltaplanner.h"
#include "install/zipcentraldirectory.h"

#include <QStringList>

// What the planner reads and where it looks first.
struct DeltaSeeds
{
    QStringList files;
    QList<SeedGuess> guesses;
};

// The kept archive of the installed version. An entry of the same name in both archives is
// guessed at the same place relative to the start of its local header and, for when its size
// changed, relative to the end of its data. Entries that are the same bytes in both (same
// name, CRC-32, sizes and method) are thus taken whole.
DeltaSeeds seedsFromArchive(const QString &archivePath, const ZipCentralDirectory &seed,
                            const ZipCentralDirectory &target);

// The installed files of that version, when its archive is gone: every regular file inside
// installDir (nothing a link leads elsewhere), and for each entry stored uncompressed the file
// of its name, guessed where the entry's data would begin.
DeltaSeeds seedsFromInstalledFiles(const QString &installDir, const ZipCentralDirectory &target);
