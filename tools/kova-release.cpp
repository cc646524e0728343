// kova-release: writes the release manifests that the launcher reads, from the files they describe.
// Sizes, digests, archive contents, versions and the written documents are all checked with the
// launcher's own code, so a manifest this tool accepts is one the launcher accepts.

#include "install/clientlaunch.h"
#include "install/sha256.h"
#include "install/zipextract.h"
#include "release/releasemanifest.h"
#include "release/releaseversion.h"
#include "state/savefilewrite.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

namespace {

// These values match the exit codes listed in generalHelp: 0 written, 1 input refused, 2 wrong
// usage.
constexpr int exitRefused = 1;
constexpr int exitUsage = 2;

// This text goes to stdout when help is asked for. When the command is missing or unknown, it goes
// to stderr ahead of the error.
const char generalHelp[] =
    "Usage: kova-release client|gateway [options]\n"
    "\n"
    "Writes a release manifest for the KOVA launcher, computing size and SHA-256 from the file\n"
    "it describes and refusing anything the launcher would refuse.\n"
    "\n"
    "  kova-release client --artifact FILE --version X --minimum-version Y --url URL --exe PATH\n"
    "                      [--arg A]... [--product kova-demo] [--channel stable] --output FILE\n"
    "  kova-release gateway --installer FILE --version X --minimum-version Y --url URL\n"
    "                      [--edition demo] [--upgrade-url URL --full-version V]\n"
    "                      [--product kova-gateway] [--channel stable] --output FILE\n"
    "\n"
    "Run 'kova-release client --help' or 'kova-release gateway --help' for every option.\n"
    "Exit codes: 0 written, 1 input refused, 2 wrong usage.\n";

// The function returns its code so that callers can write return fail(...) in one step.
int fail(int code, const QString &message)
{
    QTextStream(stderr) << "kova-release: " << message << Qt::endl;
    return code;
}

QString optionText(const QCommandLineParser &parser, const QString &name)
{
    // Trimming makes a value of only spaces count as empty, both for required options and for the
    // later emptiness checks.
    return parser.value(name).trimmed();
}

// Single-valued options given twice are a mistake, not a choice of the last one.
QString checkUsage(const QCommandLineParser &parser, const QStringList &required, const QStringList &single)
{
    // Neither command takes positional arguments, so any stray word is refused and the first one
    // is named.
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst());
    for (const QString &name : required) {
        // A required option must be present and must still be non-empty after trimming. Options
        // with defaults are left off the required lists because isSet is false for them when
        // omitted.
        if (!parser.isSet(name) || optionText(parser, name).isEmpty())
            return QStringLiteral("--%1 is required").arg(name);
    }
    for (const QString &name : single) {
        // For example, "--version 1.0.0 --version 1.1.0" is refused. The "arg" option is in
        // neither list, so it may repeat.
        if (parser.values(name).size() > 1)
            return QStringLiteral("--%1 was given more than once").arg(name);
    }
    return QString();
}

// The latest version is checked first, then the minimum, then their order, and the first failure
// found is returned. An empty string means both versions are valid and ordered.
QString checkVersions(const QString &latest, const QString &minimum)
{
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
    return QString();
}

QString checkInputFile(const QString &option, const QString &path)
{
    const QFileInfo file(path);
    // The existence check comes first so that a missing path and a directory get different
    // messages.
    if (!file.exists())
        return QStringLiteral("--%1: no such file: %2").arg(option, path);
    if (!file.isFile())
        return QStringLiteral("--%1: not a regular file: %2").arg(option, path);
    return QString();
}

// The archive must extract with the launcher's own rules and hold an executable at exePath.
QString checkClientArchive(const QString &archivePath, const QString &exePath)
{
    // The archive is unpacked into a temporary folder, which QTemporaryDir deletes when it goes
    // out of scope. The check therefore leaves nothing behind whether it passes or fails.
    QTemporaryDir staging;
    if (!staging.isValid())
        return QStringLiteral("cannot create a temporary folder to check the archive: %1").arg(staging.errorString());
    QString error;
    if (!extractZipArchive(archivePath, staging.path(), &error))
        return QStringLiteral("--artifact: the launcher would refuse this archive: %1").arg(error);
    const QString executable = resolveClientExecutable(staging.path(), exePath, &error);
    if (executable.isEmpty())
        return QStringLiteral("--exe: %1").arg(error).replace(staging.path(), QStringLiteral("<archive>"));
    // The file may resolve yet lack execute permission after extraction, which happens when the
    // zip did not record the bit.
    if (!QFileInfo(executable).isExecutable())
        return QStringLiteral("--exe: %1 is not executable in the archive (zip it with its execute bit)").arg(exePath);
    return QString();
}

QString writeAtomically(const QString &path, const QByteArray &content)
{
    const QFileInfo target(path);
    // Missing parent folders are created first so that a new output path can be written.
    if (!QDir().mkpath(target.absolutePath()))
        return QStringLiteral("--output: cannot create the folder %1").arg(target.absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit(). A failure
    // anywhere in this chain leaves any existing manifest untouched.
    QSaveFile file(target.absoluteFilePath());
    if (!openSaveFile(file) || !writeAllToSaveFile(file, content) || !file.commit())
        return QStringLiteral("--output: cannot write %1: %2").arg(path, file.errorString());
    return QString();
}

QString digestOf(const QString &option, const QString &path, QString *digest)
{
    QString error;
    *digest = sha256OfFile(path, &error);
    return digest->isEmpty() ? QStringLiteral("--%1: %2").arg(option, error) : QString();
}

// The help option is added here so both commands share it. A parse error returns exitUsage; after
// help is printed, *done is set and 0 is returned so the caller exits without checking anything.
int parseCommand(QCommandLineParser &parser, const QStringList &arguments, const QList<QCommandLineOption> &options,
                 bool *done)
{
    *done = false;
    parser.addOptions(options);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    if (!parser.parse(arguments))
        return fail(exitUsage, parser.errorText());
    if (parser.isSet(help)) {
        // Qt's first line names the binary's full path; the command reads better.
        const QString text = parser.helpText();
        // main has already rewritten arguments[0] to "kova-release client" or "kova-release
        // gateway". That name replaces Qt's first line, and everything from the first newline
        // onward is kept.
        QTextStream(stdout) << QStringLiteral("Usage: %1 [options]").arg(arguments.constFirst())
                            << text.mid(text.indexOf(QLatin1Char('\n')));
        *done = true;
    }
    return 0;
}

// An empty default means the option has no default, so the value is empty unless given.
QCommandLineOption valueOption(const QString &name, const QString &description, const QString &valueName,
                               const QString &defaultValue = QString())
{
    return QCommandLineOption(name, description, valueName, defaultValue);
}

// The product default differs per command and the channel defaults to "stable". Both therefore
// read as set values even when omitted, though isSet stays false for them.
QList<QCommandLineOption> commonOptions(const QString &defaultProduct)
{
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

int runClient(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the client release manifest for a client zip archive."));
    QList<QCommandLineOption> options = commonOptions(QStringLiteral("kova-demo"));
    options += {
        valueOption(QStringLiteral("artifact"), QStringLiteral("The client zip archive."), QStringLiteral("FILE")),
        valueOption(QStringLiteral("url"), QStringLiteral("Absolute URL the archive is served from."),
                    QStringLiteral("URL")),
        valueOption(QStringLiteral("exe"),
                    QStringLiteral("Executable inside the archive, relative to its top (bin/kova-client)."),
                    QStringLiteral("PATH")),
        valueOption(QStringLiteral("arg"),
                    QStringLiteral("One argument for the client, passed unchanged; repeat in order."),
                    QStringLiteral("A")),
    };
    bool done = false;
    // A nonzero code is a usage error already reported. With done set, help was shown and 0 is
    // returned.
    if (const int code = parseCommand(parser, arguments, options, &done); code != 0 || done)
        return code;

    const QStringList single = {"artifact", "version", "minimum-version", "url", "exe", "product", "channel", "output"};
    QString error = checkUsage(parser, {"artifact", "version", "minimum-version", "url", "exe", "output"}, single);
    if (!error.isEmpty())
        return fail(exitUsage, error);

    ClientRelease release;
    release.product = optionText(parser, QStringLiteral("product"));
    release.channel = optionText(parser, QStringLiteral("channel"));
    release.latestVersion = optionText(parser, QStringLiteral("version"));
    release.minimumVersion = optionText(parser, QStringLiteral("minimum-version"));
    release.artifactUrl = optionText(parser, QStringLiteral("url"));
    release.launchExePath = optionText(parser, QStringLiteral("exe"));
    // Launch arguments are kept untrimmed and in command-line order, because they are passed to
    // the client unchanged.
    release.launchArgs = parser.values(QStringLiteral("arg"));
    // Unlike the other values, the artifact path is used untrimmed.
    const QString artifact = parser.value(QStringLiteral("artifact"));

    // Only the ids that productIdForEdition gives for the demo and full editions are accepted as
    // the product.
    const QStringList products = {productIdForEdition(QStringLiteral("demo")), productIdForEdition(QStringLiteral("full"))};
    if (!products.contains(release.product))
        error = QStringLiteral("--product must be one of %1, got '%2'").arg(products.join(QStringLiteral(", ")),
                                                                           release.product);
    // The channel can only be empty here if it was given as blanks, since the default otherwise
    // fills it.
    if (error.isEmpty() && release.channel.isEmpty())
        error = QStringLiteral("--channel must not be empty");
    // Each check runs only if all earlier ones passed, so the first problem is reported. The cheap
    // text checks come before extracting the archive and hashing it.
    if (error.isEmpty())
        error = checkVersions(release.latestVersion, release.minimumVersion);
    if (error.isEmpty())
        error = checkUrl(QStringLiteral("url"), release.artifactUrl);
    if (error.isEmpty())
        error = checkInputFile(QStringLiteral("artifact"), artifact);
    if (error.isEmpty())
        error = checkClientArchive(artifact, release.launchExePath);
    if (error.isEmpty())
        error = digestOf(QStringLiteral("artifact"), artifact, &release.artifactSha256);
    if (!error.isEmpty())
        return fail(exitRefused, error);
    // The size is read only after the file has been confirmed and fully hashed.
    release.artifactSizeBytes = QFileInfo(artifact).size();

    const QJsonObject document{
        {"product", release.product},
        {"channel", release.channel},
        {"latestVersion", release.latestVersion},
        {"minimumVersion", release.minimumVersion},
        {"artifact", QJsonObject{{"url", release.artifactUrl},
                                 {"sha256", release.artifactSha256},
                                 {"sizeBytes", double(release.artifactSizeBytes)}}},
        {"launch", QJsonObject{{"exePath", release.launchExePath},
                               {"args", QJsonArray::fromStringList(release.launchArgs)}}},
    };
    const QByteArray body = QJsonDocument(document).toJson(QJsonDocument::Indented);

    // The written text is parsed again with the same manifest reader and compared field by field.
    // Anything that reader would reject or alter stops the run before a file is written.
    const ClientReleaseResult check = parseClientRelease(body);
    const ClientRelease &read = check.release;
    if (!check.error.isEmpty() || read.product != release.product || read.channel != release.channel
        || read.latestVersion != release.latestVersion || read.minimumVersion != release.minimumVersion
        || read.artifactUrl != release.artifactUrl || read.artifactSha256 != release.artifactSha256
        || read.artifactSizeBytes != release.artifactSizeBytes || read.launchExePath != release.launchExePath
        || read.launchArgs != release.launchArgs)
        return fail(exitRefused, QStringLiteral("the manifest does not read back as written: %1").arg(check.error));

    const QString output = parser.value(QStringLiteral("output"));
    // The output is written only after read-back passes, so a refused run never replaces an
    // existing manifest.
    error = writeAtomically(output, body);
    if (!error.isEmpty())
        return fail(exitRefused, error);
    QTextStream(stdout) << QStringLiteral("Wrote client manifest %1: %2 %3, %4 bytes, sha256 %5")
                               .arg(output, release.product, release.latestVersion)
                               .arg(release.artifactSizeBytes)
                               .arg(release.artifactSha256)
                        << Qt::endl;
    return 0;
}

int runGateway(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the Gateway release manifest for a Gateway installer."));
    QList<QCommandLineOption> options = commonOptions(QStringLiteral("kova-gateway"));
    options += {
        valueOption(QStringLiteral("installer"), QStringLiteral("The Gateway installer."), QStringLiteral("FILE")),
        valueOption(QStringLiteral("url"), QStringLiteral("Absolute URL the installer is served from."),
                    QStringLiteral("URL")),
        valueOption(QStringLiteral("edition"), QStringLiteral("Edition of the Gateway release, demo or full."),
                    QStringLiteral("NAME"), QStringLiteral("demo")),
        valueOption(QStringLiteral("upgrade-url"),
                    QStringLiteral("Web page of the full edition, offered by the demo (needs --full-version)."),
                    QStringLiteral("URL")),
        valueOption(QStringLiteral("full-version"),
                    QStringLiteral("Newest version of the full edition, x.y.z (needs --upgrade-url)."),
                    QStringLiteral("V")),
    };
    bool done = false;
    if (const int code = parseCommand(parser, arguments, options, &done); code != 0 || done)
        return code;

    const QStringList single = {"installer", "version",  "minimum-version", "url",          "edition",
                                "product",   "channel",  "output",          "upgrade-url", "full-version"};
    QString error = checkUsage(parser, {"installer", "version", "minimum-version", "url", "output"}, single);
    // Giving exactly one of the two options is a usage error, while giving both or neither is
    // accepted.
    if (error.isEmpty() && parser.isSet(QStringLiteral("upgrade-url")) != parser.isSet(QStringLiteral("full-version")))
        error = QStringLiteral("--upgrade-url and --full-version go together");
    if (!error.isEmpty())
        return fail(exitUsage, error);

    GatewayRelease release;
    release.product = optionText(parser, QStringLiteral("product"));
    // Lowercasing lets "Full" pass as "full". The written edition is therefore always the
    // lowercased form.
    release.edition = optionText(parser, QStringLiteral("edition")).toLower();
    release.channel = optionText(parser, QStringLiteral("channel"));
    release.latestVersion = optionText(parser, QStringLiteral("version"));
    release.minimumVersion = optionText(parser, QStringLiteral("minimum-version"));
    release.installerUrl = optionText(parser, QStringLiteral("url"));
    release.hasUpgrade = parser.isSet(QStringLiteral("upgrade-url"));
    release.upgradeUrl = optionText(parser, QStringLiteral("upgrade-url"));
    release.upgradeFullLatestVersion = optionText(parser, QStringLiteral("full-version"));
    const QString installer = parser.value(QStringLiteral("installer"));

    // Unlike the client, the product is only required to be non-empty and is not limited to the
    // edition ids.
    if (release.product.isEmpty() || release.channel.isEmpty())
        error = QStringLiteral("--product and --channel must not be empty");
    if (error.isEmpty() && productIdForEdition(release.edition).isEmpty())
        error = QStringLiteral("--edition must be demo or full, got '%1'").arg(release.edition);
    if (error.isEmpty())
        error = checkVersions(release.latestVersion, release.minimumVersion);
    if (error.isEmpty())
        error = checkUrl(QStringLiteral("url"), release.installerUrl);
    // --full-version must parse as x.y.z, but it is not compared against --version.
    if (error.isEmpty() && release.hasUpgrade) {
        const ReleaseVersion full = parseReleaseVersion(release.upgradeFullLatestVersion);
        if (!full.isValid())
            error = QStringLiteral("--full-version '%1' is not an x.y.z version: %2")
                        .arg(release.upgradeFullLatestVersion, full.error);
        else
            error = checkUrl(QStringLiteral("upgrade-url"), release.upgradeUrl);
    }
    if (error.isEmpty())
        error = checkInputFile(QStringLiteral("installer"), installer);
    if (error.isEmpty())
        error = digestOf(QStringLiteral("installer"), installer, &release.installerSha256);
    if (!error.isEmpty())
        return fail(exitRefused, error);

    QJsonObject document{
        {"product", release.product},
        {"edition", release.edition},
        {"channel", release.channel},
        {"latestVersion", release.latestVersion},
        {"minimumVersion", release.minimumVersion},
        {"installerUrl", release.installerUrl},
        {"installerSha256", release.installerSha256},
    };
    // The upgrade object is written only when requested, so the read-back hasUpgrade must match
    // the command line.
    if (release.hasUpgrade)
        document.insert(QStringLiteral("upgrade"), QJsonObject{{"url", release.upgradeUrl},
                                                               {"fullLatestVersion", release.upgradeFullLatestVersion}});
    const QByteArray body = QJsonDocument(document).toJson(QJsonDocument::Indented);

    // This is the same read-back guard as for the client. The installer's size is not part of this
    // manifest.
    const GatewayReleaseResult check = parseGatewayRelease(body);
    const GatewayRelease &read = check.release;
    if (!check.error.isEmpty() || read.product != release.product || read.edition != release.edition
        || read.channel != release.channel || read.latestVersion != release.latestVersion
        || read.minimumVersion != release.minimumVersion || read.installerUrl != release.installerUrl
        || read.installerSha256 != release.installerSha256 || read.hasUpgrade != release.hasUpgrade
        || read.upgradeUrl != release.upgradeUrl || read.upgradeFullLatestVersion != release.upgradeFullLatestVersion)
        return fail(exitRefused, QStringLiteral("the manifest does not read back as written: %1").arg(check.error));

    const QString output = parser.value(QStringLiteral("output"));
    error = writeAtomically(output, body);
    if (!error.isEmpty())
        return fail(exitRefused, error);
    QTextStream(stdout) << QStringLiteral("Wrote Gateway manifest %1: %2 %3, sha256 %4")
                               .arg(output, release.edition, release.latestVersion, release.installerSha256)
                        << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kova-release"));

    QStringList arguments = QCoreApplication::arguments();
    // value(1) gives an empty string when no command is given, and that leads to the "a command is
    // needed" error.
    const QString command = arguments.value(1);
    if (command == QLatin1String("client") || command == QLatin1String("gateway")) {
        // Removing the command leaves only options for QCommandLineParser. Renaming arguments[0]
        // makes the help usage line name the subcommand.
        arguments.removeAt(1);
        arguments[0] = QStringLiteral("kova-release %1").arg(command);
        return command == QLatin1String("client") ? runClient(arguments) : runGateway(arguments);
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        std::fputs(generalHelp, stdout);
        return 0;
    }
    // Help goes to stderr here, because this path is an error ending in exitUsage.
    std::fputs(generalHelp, stderr);
    return fail(exitUsage, command.isEmpty() ? QStringLiteral("a command is needed: client or gateway")
                                             : QStringLiteral("unknown command '%1'").arg(command));
}
