/*
 * Builds the client release manifest from command-line options. It checks usage, then checks the
 * product, channel, versions, URLs and the archive in turn, hashes the archive and can write a
 * .zsync block index beside it. It then assembles the JSON and parses it back with
 * parseClientRelease, comparing every field to what was built, so a manifest that reads
 * differently is never written. Option mistakes end with exitUsage, every later failure with
 * exitRefused, and success writes the file through writeAtomically and prints a summary on stdout.
 */
#include "clientcommand.h"

#include "deltaindex.h"
#include "releasecommand.h"
#include "release/releasemanifest.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

int runClient(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the client release manifest for a client zip archive."));
    // The version, minimum-version, product, channel and output options read below are not added
    // here, so they come from commonOptions.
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
        valueOption(QStringLiteral("delta-index-url"),
                    QStringLiteral("Also write FILE.zsync, the archive's block index, beside the archive and name "
                                   "it in the manifest as served from this absolute URL. Launchers that have an "
                                   "earlier version then fetch only the blocks they lack. Store big assets "
                                   "uncompressed in the archive (zip -n .pak:.bank): a stored entry that "
                                   "changes a little changes a few blocks, a deflated one changes to its end."),
                    QStringLiteral("URL")),
    };
    bool done = false;
    // A nonzero code is returned as it stands; done with code 0 means parseCommand has already
    // finished the command, so nothing more runs.
    if (const int code = parseCommand(parser, arguments, options, &done); code != 0 || done)
        return code;

    // Options that may appear only once; arg is left out because it repeats, and its values keep
    // their order through parser.values.
    const QStringList single = {"artifact", "version", "minimum-version", "url", "exe", "product", "channel", "output",
                                "delta-index-url"};
    // The second list names the options that must be given; product and channel are not in it and
    // are checked for content below.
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
    release.launchArgs = parser.values(QStringLiteral("arg"));
    // Taken from isSet rather than from the text, so a given but empty --delta-index-url still
    // asks for an index and then goes through checkUrl.
    release.hasDeltaIndex = parser.isSet(QStringLiteral("delta-index-url"));
    release.deltaIndexUrl = optionText(parser, QStringLiteral("delta-index-url"));
    const QString artifact = parser.value(QStringLiteral("artifact"));

    // Only the product ids of the demo and full editions are accepted.
    const QStringList products = {productIdForEdition(QStringLiteral("demo")), productIdForEdition(QStringLiteral("full"))};
    if (!products.contains(release.product))
        error = QStringLiteral("--product must be one of %1, got '%2'").arg(products.join(QStringLiteral(", ")),
                                                                           release.product);
    // Each check runs only while error is still empty, so the message reported is that of the
    // first check to fail.
    if (error.isEmpty() && release.channel.isEmpty())
        error = QStringLiteral("--channel must not be empty");
    if (error.isEmpty())
        error = checkVersions(release.latestVersion, release.minimumVersion);
    if (error.isEmpty())
        error = checkUrl(QStringLiteral("url"), release.artifactUrl);
    if (error.isEmpty() && release.hasDeltaIndex)
        error = checkUrl(QStringLiteral("delta-index-url"), release.deltaIndexUrl);
    if (error.isEmpty())
        error = checkInputFile(QStringLiteral("artifact"), artifact);
    if (error.isEmpty()) {
        bool extracted = false;
        // extracted tells where the check stopped: if the archive was unpacked, the fault lies
        // with the --exe path; if not, the archive itself is refused.
        error = checkClientArchive(artifact, release.launchExePath, &extracted);
        if (!error.isEmpty())
            error = extracted ? QStringLiteral("--exe: %1").arg(error)
                              : QStringLiteral("--artifact: the launcher would refuse %1: %2").arg(artifact, error);
    }
    // Hashed only after the archive has passed its checks, filling artifactSha256 in place.
    if (error.isEmpty())
        error = digestOf(QStringLiteral("artifact"), artifact, &release.artifactSha256);
    QString indexWritten;
    // The index goes beside the archive as FILE.zsync before the manifest is written, so a failure
    // here leaves no manifest behind.
    if (error.isEmpty() && release.hasDeltaIndex)
        error = writeDeltaIndex(artifact, artifact + QStringLiteral(".zsync"), &indexWritten);
    if (!error.isEmpty())
        return fail(exitRefused, error);
    release.artifactSizeBytes = QFileInfo(artifact).size();

    // The size is stored as a double because JSON numbers are doubles; it stays exact up to 2^53
    // bytes.
    QJsonObject artifactObject{{"url", release.artifactUrl},
                               {"sha256", release.artifactSha256},
                               {"sizeBytes", double(release.artifactSizeBytes)}};
    // The key appears only when an index was asked for, which is what lets hasDeltaIndex read back
    // equal.
    if (release.hasDeltaIndex)
        artifactObject.insert(QStringLiteral("deltaIndexUrl"), release.deltaIndexUrl);
    const QJsonObject document{
        {"product", release.product},
        {"channel", release.channel},
        {"latestVersion", release.latestVersion},
        {"minimumVersion", release.minimumVersion},
        {"artifact", artifactObject},
        {"launch", QJsonObject{{"exePath", release.launchExePath},
                               {"args", QJsonArray::fromStringList(release.launchArgs)}}},
    };
    const QByteArray body = QJsonDocument(document).toJson(QJsonDocument::Indented);

    // Round trip: the body is parsed as the reader would parse it, and every field must come back
    // unchanged.
    const ClientReleaseResult check = parseClientRelease(body);
    const ClientRelease &read = check.release;
    // When a field differs but the parse gave no error, the message ends with an empty reason
    // after the colon.
    if (!check.error.isEmpty() || read.product != release.product || read.channel != release.channel
        || read.latestVersion != release.latestVersion || read.minimumVersion != release.minimumVersion
        || read.artifactUrl != release.artifactUrl || read.artifactSha256 != release.artifactSha256
        || read.artifactSizeBytes != release.artifactSizeBytes || read.launchExePath != release.launchExePath
        || read.launchArgs != release.launchArgs || read.hasDeltaIndex != release.hasDeltaIndex
        || read.deltaIndexUrl != release.deltaIndexUrl)
        return fail(exitRefused, QStringLiteral("the manifest does not read back as written: %1").arg(check.error));

    const QString output = parser.value(QStringLiteral("output"));
    error = writeAtomically(output, body);
    if (!error.isEmpty())
        return fail(exitRefused, error);
    // The first arg call fills %1 to %3; each later one fills the lowest remaining marker, here %4
    // and then %5.
    QTextStream(stdout) << QStringLiteral("Wrote client manifest %1: %2 %3, %4 bytes, sha256 %5")
                               .arg(output, release.product, release.latestVersion)
                               .arg(release.artifactSizeBytes)
                               .arg(release.artifactSha256)
                        << Qt::endl;
    if (release.hasDeltaIndex)
        QTextStream(stdout) << QStringLiteral("Wrote delta index %1, to be served at %2").arg(indexWritten, release.deltaIndexUrl)
                            << Qt::endl;
    return 0;
}
