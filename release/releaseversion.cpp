#include "release/releaseversion.h"

#include <QRegularExpression>

ReleaseVersion parseReleaseVersion(const QString &text)
{
    // Compiled once per process; a function-local static is initialised thread-safely.
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    ReleaseVersion version;
    if (!match.hasMatch()) {
        version.error = QStringLiteral("Version '%1' must use numeric x.y.z format.").arg(text);
        return version;
    }
    // An out-of-range component converts to 0 and the version stays valid.
    version.major = match.captured(1).toInt();
    version.minor = match.captured(2).toInt();
    version.patch = match.captured(3).toInt();
    return version;
}

bool versionAtLeast(const ReleaseVersion &a, const ReleaseVersion &b)
{
    if (a.major != b.major)
        return a.major > b.major;
    if (a.minor != b.minor)
        return a.minor > b.minor;
    return a.patch >= b.patch;
}
