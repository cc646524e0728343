/*
 * Holds what the release commands share. Each check returns an error text that is empty when the
 * input passes, so a command can run them in turn and hand the first non-empty text to fail().
 * parseCommand adds -h/--help to a command's options and rewrites Qt's help text.
 * checkClientArchive runs the launcher's inspection, extraction check and executable lookup in a
 * temporary folder. digestOf computes the SHA-256 and writeAtomically replaces the output in one
 * commit.
 */
#include "releasecommand.h"

#include "install/clientlaunch.h"
#include "install/sha256.h"
#include "install/zipextract.h"
#include "net/logtext.h"
#include "release/releaserules.h"
#include "release/releaseversion.h"
#include "state/savefilewrite.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

// Returning code lets a command end with "return fail(exitUsage, ...)" in one line.
int fail(int code, const QString &message)
{
    QTextStream(stderr) << "kova-release: " << message << Qt::endl;
    return code;
}

QString optionText(const QCommandLineParser &parser, const QString &name)
{
    // Trimmed, so a value of only spaces counts as empty; for a repeated option Qt gives the last
    // value, which checkUsage refuses for single-valued options.
    return parser.value(name).trimmed();
}

// Single-valued options given twice are a mistake, not a choice of the last one.
QString checkUsage(const QCommandLineParser &parser, const QStringList &required, const QStringList &single)
{
    // Only the first stray argument is named: "client extra" gives "unexpected argument 'extra'".
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst());
    for (const QString &name : required) {
        // "--version ''" or "--version ' '" fails here just as an absent option does.
        if (!parser.isSet(name) || optionText(parser, name).isEmpty())
            return QStringLiteral("--%1 is required").arg(name);
    }
    for (const QString &name : single) {
        // "--version 1.0.0 --version 1.1.0" gives two values and is refused.
        if (parser.values(name).size() > 1)
            return QStringLiteral("--%1 was given more than once").arg(name);
    }
    return QString();
}

QString checkVersions(const QString &latest, const QString &minimum)
{
    // Both go through the launcher's parser, the latest first so its error is reported first; then
    // --version 1.2.0 with --minimum-version 1.3.0 is refused as below the minimum.
    const ReleaseVersion latestVersion = parseReleaseVersion(latest);
    if (!latestVersion.isValid())
        return QStringLiteral("--version '%1' is not an x.y.z version: %2").arg(latest, latestVersion.error);
    const ReleaseVersion minimumVersion = parseReleaseVersion(minimum);
    if (!minimumVersion.isValid())
        return QStringLiteral("--minimum-version '%1' is not an x.y.z version: %2").arg(minimum, minimumVersion.error);
    if (!versionAtLeast(latestVersion, minimumVersion))
        return QStringLiteral("--version %1 is below --minimum-version %2").arg(latest, minimum);
    return QString();
}

QString checkUrl(const QString &option, const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    if (!url.isValid() || url.isRelative() || (web && url.host().isEmpty()))
        return QStringLiteral("--%1 must be an absolute URL, got '%2'").arg(option, text);
    // Quoted without it: the password is the point.
    if (sendsPasswordInClear(url))
        return QStringLiteral("--%1 sends a password without encryption, which the launcher refuses: %2")
            .arg(option, urlForDisplay(url));
    return QString();
}

QString checkInputFile(const QString &option, const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("--%1: no such file: %2").arg(option, path);
    if (!file.isFile())
        return QStringLiteral("--%1: not a regular file: %2").arg(option, path);
    return QString();
}

// The archive must pass the launcher's own judgement, extract, and hold an executable at exePath.
// extracted tells whether a refusal concerns the archive (false) or exePath (true). Messages name
// the archive as given; the temporary folder it is tried in is shown as <archive>. Every entry is
// read through its CRC-32, but only the executable is written.
QString checkClientArchive(const QString &archivePath, const QString &exePath, bool *extracted,
                           const QString &workFolder, const StepControl &control)
{
    *extracted = false;
    // Goes below workFolder when one is given, else in the system temporary folder; QTemporaryDir
    // deletes the folder and everything extracted into it when this function returns.
    QTemporaryDir staging(workFolder.isEmpty() ? QDir::tempPath() + QStringLiteral("/kova-release-XXXXXX")
                                               : workFolder + QStringLiteral("/archive-XXXXXX"));
    if (!staging.isValid())
        return QStringLiteral("cannot create a temporary folder to check the archive: %1").arg(staging.errorString());
    // The temporary folder means nothing to the reader; where the launcher extracts, it names its own.
    const auto inArchive = [&staging](QString message) {
        // "/tmp/kova-release-ab12Cd/bin/client" reads "<archive>/bin/client".
        return message.replace(staging.path(), QStringLiteral("<archive>"));
    };
    const ZipInspection inspection = inspectZipArchive(archivePath, staging.path());
    if (!inspection.error.isEmpty()) {
        // Backslashes and "./" segments are normalised, so "bin\client.exe" compares as
        // "bin/client.exe".
        const QString exe = QDir::cleanPath(QString(exePath).replace(QLatin1Char('\\'), QLatin1Char('/')));
        // A symbolic link at exePath is blamed on exePath, so *extracted is true even though the
        // archive was refused.
        if (inspection.symbolicLink && inspection.entryPath == exe) {
            *extracted = true;
            return QStringLiteral("%1 is a symbolic link in the archive, which the launcher refuses; "
                                  "archive the file it points to instead")
                .arg(exePath);
        }
        // Without a reason for one entry, the whole error is shown with the staging path hidden;
        // otherwise the message names the zip entry.
        if (inspection.reason.isEmpty())
            return inArchive(inspection.error);
        return QStringLiteral("zip entry '%1': %2").arg(inspection.entryName, inspection.reason);
    }
    QString error;
    // Only once this extraction check passes does a refusal concern exePath rather than the
    // archive.
    if (!checkZipArchive(archivePath, staging.path(), exePath, &error, control))
        return inArchive(error);
    *extracted = true;
    // An empty path means there is no usable executable at exePath; error holds the launcher's
    // reason.
    if (resolveClientExecutable(staging.path(), exePath, &error).isEmpty())
        return inArchive(error);
    return QString();
}

QString writeAtomically(const QString &path, const QByteArray &content)
{
    const QFileInfo target(path);
    // mkpath creates every missing parent folder of the output before writing.
    if (!QDir().mkpath(target.absolutePath()))
        return QStringLiteral("--output: cannot create the folder %1").arg(target.absolutePath());
    QSaveFile file(target.absoluteFilePath());
    // QSaveFile replaces the target only on a successful commit, so an existing manifest stays
    // intact if open, write or commit fails.
    if (!openSaveFile(file) || !writeAllToSaveFile(file, content) || !file.commit())
        return QStringLiteral("--output: cannot write %1: %2").arg(path, file.errorString());
    return QString();
}

QString digestOf(const QString &option, const QString &path, QString *digest)
{
    QString error;
    *digest = sha256OfFile(path, &error);
    // sha256OfFile reports failure with an empty digest. *digest is set either way, and the reason
    // comes back as "--artifact: <reason>" for option "artifact".
    return digest->isEmpty() ? QStringLiteral("--%1: %2").arg(option, error) : QString();
}

int parseCommand(QCommandLineParser &parser, const QStringList &arguments, const QList<QCommandLineOption> &options,
                 bool *done)
{
    *done = false;
    parser.addOptions(options);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    // A parse error such as an unknown option ends with exitUsage and Qt's error text.
    if (!parser.parse(arguments))
        return fail(exitUsage, parser.errorText());
    if (parser.isSet(help)) {
        // Qt's first line names the binary's full path; the command reads better.
        const QString text = parser.helpText();
        // "Usage: /opt/tools/kova-release [options]" becomes "Usage: kova-release client
        // [options]": the program name is replaced by arguments[0], and everything from "
        // [options]" onward is kept.
        const qsizetype usageEnd = text.indexOf(QLatin1Char('\n'));
        const qsizetype options = text.indexOf(QLatin1String(" [options]"));
        QTextStream(stdout) << QStringLiteral("Usage: %1").arg(arguments.constFirst())
                            << text.mid(options, usageEnd - options) << text.mid(usageEnd);
        *done = true;
    }
    // Returns 0 both after help and after a normal parse; only *done tells the caller to stop.
    return 0;
}

QCommandLineOption valueOption(const QString &name, const QString &description, const QString &valueName,
                               const QString &defaultValue)
{
    return QCommandLineOption(name, description, valueName, defaultValue);
}

QList<QCommandLineOption> commonOptions(const QString &defaultProduct)
{
    // version, minimum-version and output have no default, product defaults to defaultProduct and
    // channel to "stable".
    return {
        valueOption(QStringLiteral("version"), QStringLiteral("Newest version, x.y.z."), QStringLiteral("X")),
        valueOption(QStringLiteral("minimum-version"), QStringLiteral("Lowest supported version, x.y.z, at most --version."),
                    QStringLiteral("Y")),
        valueOption(QStringLiteral("product"), QStringLiteral("Product name written to the manifest."),
                    QStringLiteral("NAME"), defaultProduct),
        valueOption(QStringLiteral("channel"), QStringLiteral("Release channel."), QStringLiteral("NAME"),
                    QStringLiteral("stable")),
        valueOption(QStringLiteral("output"), QStringLiteral("Manifest file to write (replaced atomically)."),
                    QStringLiteral("FILE")),
    };
}
