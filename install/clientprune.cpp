/*
 * Removes old client version folders and stale download files, logging what cannot go instead of
 * failing. Version folders are renamed to a free leftover name first and deleted after. Downloads
 * are matched by prefix, a middle part and one of three endings, and are removed unless that
 * middle is the one to keep.
 */
#include "install/clientprune.h"

#include "install/removedirectory.h"
#include "net/logtext.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A failure only warns; a leftover that stays is found again by the next prune.
void removeLeftover(const QString &path)
{
    QString error;
    if (!removeDirectoryIfExists(path, &error))
        qWarning().noquote() << QStringLiteral("Unable to prune old client install: %1").arg(escapeForLog(error));
}

bool isTaken(const QString &path)
{
    const QFileInfo entry(path);
    // exists() follows a symbolic link, so a dangling link would look free; isSymLink() keeps its
    // name from being reused.
    return entry.exists() || entry.isSymLink();
}

// ".removing-<version>", or the first of ".removing-<version>-1", "-2", ... that is free.
QString removingName(const QDir &directory, const QString &version)
{
    const QString base = QLatin1String(removingPrefix) + version;
    QString name = base;
    // Tries names until one is free: with ".removing-1.2" taken, ".removing-1.2-1" comes next,
    // then "-2".
    for (int suffix = 1; isTaken(directory.absoluteFilePath(name)); ++suffix)
        name = base + QLatin1Char('-') + QString::number(suffix);
    return name;
}

// What stands between prefix and suffix in name, or empty text when name has another form.
QString middleOf(const QString &name, const QString &prefix, const QString &suffix)
{
    // The length check refuses a name made of only prefix and suffix, so a match always has a
    // non-empty middle; "KovaGateway_3_Setup.exe" gives "3".
    if (!name.startsWith(prefix) || !name.endsWith(suffix) || name.size() <= prefix.size() + suffix.size())
        return QString();
    return name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
}

// Removes the downloads "<prefix><middle><suffix>", finished or not (".part", ".part.resume"),
// whose middle is not keepMiddle.
void pruneDownloads(const QString &downloadDir, const QString &prefix, const QString &suffix,
                    const QString &keepMiddle, const QString &failureText)
{
    const QDir directory(downloadDir);
    const QStringList names =
        directory.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::System, QDir::NoSort);
    for (const QString &name : names) {
        // The plain suffix comes first; a ".part" name does not end with it and falls through to
        // the longer endings.
        for (const QString &ending : {suffix, suffix + QStringLiteral(".part"), suffix + QStringLiteral(".part.resume")}) {
            const QString middle = middleOf(name, prefix, ending);
            if (middle.isEmpty())
                continue;
            const QString path = directory.absoluteFilePath(name);
            // An empty keepMiddle matches no file, since the middle is never empty here, so every
            // matching download goes.
            if (middle != keepMiddle && !QFile::remove(path))
                qWarning().noquote() << failureText.arg(escapeForLog(path));
            break;
        }
    }
}

} // namespace

void pruneClientVersions(const QString &productDir, const QStringList &keep)
{
    QDir directory(productDir);
    const QStringList entries =
        directory.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    // Leftovers first, so that their names are free again for this prune's own removals.
    for (const QString &name : entries) {
        if (name.startsWith(QLatin1String(removingPrefix)) || name.startsWith(QLatin1String(stagingPrefix)))
            removeLeftover(directory.absoluteFilePath(name));
    }
    for (const QString &name : entries) {
        // Every dot name is skipped, which covers the leftovers handled above as well as other
        // hidden folders.
        if (name.startsWith(QLatin1Char('.')) || keep.contains(name))
            continue;
        const QString removing = removingName(directory, name);
        if (!directory.rename(name, removing)) {
            qWarning().noquote() << QStringLiteral("Unable to prune old client install: %1")
                                        .arg(escapeForLog(QStringLiteral("Unable to rename %1 to %2.")
                                                              .arg(directory.absoluteFilePath(name), removing)));
            // A version that cannot be renamed stays whole under its own name rather than being
            // deleted in place.
            continue;
        }
        removeLeftover(directory.absoluteFilePath(removing));
    }
}

void pruneClientDownloads(const QString &downloadDir, const QString &product, const QString &activeVersion)
{
    pruneDownloads(downloadDir, product + QLatin1Char('_'), QStringLiteral(".zip"), activeVersion,
                   QStringLiteral("Unable to prune old client download: %1"));
}

void pruneGatewayInstallers(const QString &gatewayDir, const QString &keepFileName)
{
    const QString prefix = QStringLiteral("KovaGateway_");
    const QString suffix = QStringLiteral("_Setup.exe");
    // A keepFileName not of the installer form gives an empty middle, so no installer is kept.
    pruneDownloads(gatewayDir, prefix, suffix, middleOf(keepFileName, prefix, suffix),
                   QStringLiteral("Unable to prune old Gateway installer: %1"));
}
