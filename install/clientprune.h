#pragma once

#include <QString>
#include <QStringList>

// Names of leftovers below a product folder: a version being removed, an installation staged.
inline constexpr char removingPrefix[] = ".removing-";
inline constexpr char stagingPrefix[] = ".staging-";

// Removes every version folder of productDir that keep does not name. Each is first renamed to
// ".removing-<version>" (with a suffix when that name is taken) and only then deleted, so that a
// removal cut short never leaves a partial tree under a version's name. Also removes what
// interrupted runs left: every ".removing-*" and every ".staging-*" folder, so it must not run
// while an installation stages. Plain files and other hidden folders stay. What cannot be
// removed is logged and left for the next prune.
void pruneClientVersions(const QString &productDir, const QStringList &keep);

// Leaves in downloadDir, of the product's archives "<product>_<version>.zip" and their ".part"
// and ".part.resume" files, only those of activeVersion. Anything else stays.
void pruneClientDownloads(const QString &downloadDir, const QString &product, const QString &activeVersion);

// Removes every Gateway installer "KovaGateway_*_Setup.exe" in gatewayDir, with its ".part" and
// ".part.resume" files, except the installer named keepFileName (empty: keep none).
void pruneGatewayInstallers(const QString &gatewayDir, const QString &keepFileName);
