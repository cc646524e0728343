/*
 * Checks a launch path that comes from outside against an install root. It yields the absolute
 * path of the file that path names, and refuses anything that could reach outside the root or that
 * cannot be run.
 */
#include "install/clientlaunch.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString refuse(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return QString();
}

} // namespace

QString resolveClientExecutable(const QString &installRoot, const QString &launchPath, QString *error)
{
    if (installRoot.trimmed().isEmpty() || launchPath.trimmed().isEmpty())
        return refuse(error, QStringLiteral("Client launch path is not configured."));

    QString relative = launchPath.trimmed();
    // Backslashes become slashes so that a Windows-style "..\app" is split and refused just like
    // "../app".
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The path comes from the network: it may only name something below the install root.
    if (!QFileInfo(relative).isRelative() || relative.contains(QLatin1Char(':')))
        return refuse(error, QStringLiteral("Client launch path must be relative: %1.").arg(launchPath));
    // Empty pieces from "a//b" are dropped; only "." and ".." pieces are refused.
    const QStringList pieces = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (piece == QLatin1String(".") || piece == QLatin1String(".."))
            return refuse(error, QStringLiteral("Client launch path is unsafe: %1.").arg(launchPath));
    }

    const QString root = QDir::cleanPath(QFileInfo(installRoot).absoluteFilePath());
    QString candidate = QDir::cleanPath(QDir(installRoot).absoluteFilePath(relative));
    // Both sides are cleaned absolute paths, and the added slash keeps a root "/c/1.2" from
    // accepting "/c/1.2-old/app".
    if (candidate != root && !candidate.startsWith(root + QLatin1Char('/')))
        return refuse(error, QStringLiteral("Client launch path escapes install root: %1.").arg(launchPath));

    const QFileInfo executable(candidate);
    // A directory of that name is refused as well.
    if (!executable.exists() || !executable.isFile())
        return refuse(error, QStringLiteral("Client executable was not found: %1.").arg(candidate));
#ifndef Q_OS_WIN
    // Only Unix-like systems keep an execute permission; without it the start would fail.
    if (!executable.isExecutable())
        return refuse(error, QStringLiteral("KOVA executable is not executable: %1").arg(relative));
#endif
    return candidate;
}
