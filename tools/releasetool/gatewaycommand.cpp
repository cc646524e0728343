/*
 * Builds the Gateway release manifest for an installer, in the same order as the client command:
 * parse, check usage, check values, hash the installer, assemble the JSON, parse it back through
 * parseGatewayRelease and compare every field, then write atomically and print a summary. It adds
 * an edition, demo or full, and an optional upgrade offer. The upgrade offer needs both
 * --upgrade-url and --full-version and is stored as a nested object. Usage mistakes end with
 * exitUsage, every later failure with exitRefused.
 */
#include "gatewaycommand.h"

#include "releasecommand.h"
#include "release/releasemanifest.h"
#include "release/releaseversion.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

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

    // Options that may appear only once; here every option this command takes is in the list.
    const QStringList single = {"installer", "version",  "minimum-version", "url",          "edition",
                                "product",   "channel",  "output",          "upgrade-url", "full-version"};
    QString error = checkUsage(parser, {"installer", "version", "minimum-version", "url", "output"}, single);
    // The upgrade pair is a usage rule: one without the other ends with exitUsage before any value
    // is checked.
    if (error.isEmpty() && parser.isSet(QStringLiteral("upgrade-url")) != parser.isSet(QStringLiteral("full-version")))
        error = QStringLiteral("--upgrade-url and --full-version go together");
    if (!error.isEmpty())
        return fail(exitUsage, error);

    GatewayRelease release;
    release.product = optionText(parser, QStringLiteral("product"));
    // Lowercased, so --edition Full is accepted and stored as full.
    release.edition = optionText(parser, QStringLiteral("edition")).toLower();
    release.channel = optionText(parser, QStringLiteral("channel"));
    release.latestVersion = optionText(parser, QStringLiteral("version"));
    release.minimumVersion = optionText(parser, QStringLiteral("minimum-version"));
    release.installerUrl = optionText(parser, QStringLiteral("url"));
    release.hasUpgrade = parser.isSet(QStringLiteral("upgrade-url"));
    release.upgradeUrl = optionText(parser, QStringLiteral("upgrade-url"));
    release.upgradeFullLatestVersion = optionText(parser, QStringLiteral("full-version"));
    const QString installer = parser.value(QStringLiteral("installer"));

    // Here the product is only checked for being non-empty and is not tied to the edition, unlike
    // in the client command.
    if (release.product.isEmpty() || release.channel.isEmpty())
        error = QStringLiteral("--product and --channel must not be empty");
    // An empty product id marks an edition name that is neither demo nor full.
    if (error.isEmpty() && productIdForEdition(release.edition).isEmpty())
        error = QStringLiteral("--edition must be demo or full, got '%1'").arg(release.edition);
    if (error.isEmpty())
        error = checkVersions(release.latestVersion, release.minimumVersion);
    if (error.isEmpty())
        error = checkUrl(QStringLiteral("url"), release.installerUrl);
    if (error.isEmpty() && release.hasUpgrade) {
        // The full version is checked as x.y.z before its URL, and the URL is checked only when
        // the version is valid.
        const ReleaseVersion full = parseReleaseVersion(release.upgradeFullLatestVersion);
        if (!full.isValid())
            error = QStringLiteral("--full-version '%1' is not an x.y.z version: %2")
                        .arg(release.upgradeFullLatestVersion, full.error);
        else
            error = checkUrl(QStringLiteral("upgrade-url"), release.upgradeUrl);
    }
    if (error.isEmpty())
        error = checkInputFile(QStringLiteral("installer"), installer);
    // Hashed only after every other check has passed, filling installerSha256 in place.
    if (error.isEmpty())
        error = digestOf(QStringLiteral("installer"), installer, &release.installerSha256);
    if (!error.isEmpty())
        return fail(exitRefused, error);
    // The launcher stops a download at the first byte beyond it, and checks it after.
    release.installerSizeBytes = QFileInfo(installer).size();

    // Not const, because the upgrade object is inserted after it is built; the size goes in as a
    // double, exact up to 2^53.
    QJsonObject document{
        {"product", release.product},
        {"edition", release.edition},
        {"channel", release.channel},
        {"latestVersion", release.latestVersion},
        {"minimumVersion", release.minimumVersion},
        {"installerUrl", release.installerUrl},
        {"installerSha256", release.installerSha256},
        {"installerSizeBytes", double(release.installerSizeBytes)},
    };
    if (release.hasUpgrade)
        document.insert(QStringLiteral("upgrade"), QJsonObject{{"url", release.upgradeUrl},
                                                               {"fullLatestVersion", release.upgradeFullLatestVersion}});
    const QByteArray body = QJsonDocument(document).toJson(QJsonDocument::Indented);

    // The body is parsed back as the reader would parse it; any error or differing field refuses
    // the manifest.
    const GatewayReleaseResult check = parseGatewayRelease(body);
    const GatewayRelease &read = check.release;
    if (!check.error.isEmpty() || read.product != release.product || read.edition != release.edition
        || read.channel != release.channel || read.latestVersion != release.latestVersion
        || read.minimumVersion != release.minimumVersion || read.installerUrl != release.installerUrl
        || read.installerSha256 != release.installerSha256 || read.installerSizeBytes != release.installerSizeBytes
        || read.hasUpgrade != release.hasUpgrade
        || read.upgradeUrl != release.upgradeUrl || read.upgradeFullLatestVersion != release.upgradeFullLatestVersion)
        return fail(exitRefused, QStringLiteral("the manifest does not read back as written: %1").arg(check.error));

    const QString output = parser.value(QStringLiteral("output"));
    error = writeAtomically(output, body);
    if (!error.isEmpty())
        return fail(exitRefused, error);
    // The summary names the edition where the client command names the product.
    QTextStream(stdout) << QStringLiteral("Wrote Gateway manifest %1: %2 %3, sha256 %4")
                               .arg(output, release.edition, release.latestVersion, release.installerSha256)
                        << Qt::endl;
    return 0;
}
