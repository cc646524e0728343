/*
 * Checks a published release the way the launcher would take it: it reads a release host's base
 * URL and options, then fetches and judges the gateway and client releases. runCheck turns the
 * arguments into a CheckSettings, and checkRelease builds lists of Check entries whose lambdas
 * share state by reference. The manifest body read by one check is parsed by the next, and the
 * parsed release tells later checks what to download. Report runs each list in order, prints one
 * row per check, stops a list at its first failure and adds up counts across lists for one summary
 * and exit code. Downloads go to a temporary folder that is also removed on interrupt.
 */
#include "checkcommand.h"

#include "hostfetch.h"
#include "deltaindex.h"
#include "interruptcleanup.h"
#include "releasecommand.h"

#include "buildconfig.h"
#include "install/clientinstalljob.h"
#include "install/downloadchecksum.h"
#include "net/extracertificates.h"
#include "net/logtext.h"
#include "net/manifesturls.h"
#include "net/zsyncindex.h"
#include "release/minisignature.h"
#include "release/releasemanifest.h"
#include "release/releaserules.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <functional>

namespace {

// One check: gives the reason it failed, or empty text and what it found in *detail.
struct Check
{
    // Printed on the row and, after a failure, named as the reason the later checks in the same
    // list are skipped.
    QString name;
    // Left empty when cannotRun is set; Report tests cannotRun first and never calls run for such
    // a check.
    std::function<QString(QString *detail)> run;
    // Set instead of run for a check that cannot be made: true (with the reason) when it is to be
    // reported as skipped, false when there is nothing to check and no row at all.
    std::function<bool(QString *reason)> cannotRun = {};
};

// Prints one row per check to stdout and counts passes, failures and skips over every call to run,
// so several lists share one summary.
class Report
{
public:
    explicit Report(InterruptCleanup &interrupts) : interrupts(interrupts) {}

    // Runs the checks in order; once one fails, the rest depend on it and are only listed.
    void run(const QList<Check> &checks)
    {
        // Local to this call: a failure blocks only the rest of this list, so a failed gateway
        // list still lets the client list run.
        QString failedCheck;
        for (const Check &check : checks) {
            // A check that could not be made anyway is not listed as one left out.
            if (!failedCheck.isEmpty() && check.cannotRun)
                continue;
            if (!failedCheck.isEmpty()) {
                line(QStringLiteral("skip"), check.name, QStringLiteral("not checked: %1 failed").arg(failedCheck));
                ++skipped;
                continue;
            }
            QString detail;
            if (check.cannotRun) {
                // listed is false when there is nothing to report, for example when the host
                // serves no signature at all; then nothing is printed or counted.
                const bool listed = check.cannotRun(&detail);
                interrupts.exitIfInterrupted();
                if (listed) {
                    line(QStringLiteral("skip"), check.name, detail);
                    ++skipped;
                    // Every cannotRun in this file stands for a manifest signature left
                    // unverified, so a listed row also feeds the summary's note.
                    ++unverifiedSignatures;
                }
                continue;
            }
            const QString error = check.run(&detail);
            // A step cut short by an interruption has nothing true to report.
            interrupts.exitIfInterrupted();
            // On success the check's detail is printed; on failure only the error is, even though
            // the checks fill detail either way.
            if (error.isEmpty()) {
                line(QStringLiteral("ok"), check.name, detail);
                ++passed;
            } else {
                line(QStringLiteral("FAIL"), check.name, error);
                ++failed;
                // Remembered so that every following check in this list gets a skip row naming it.
                failedCheck = check.name;
            }
        }
    }

    bool nothingFailed() const { return failed == 0; }
    // Prints the summary, for example '7 passed, 0 failed, 2 skipped; 2 signatures not checked: no
    // public key given' when no key was given, and turns a failure in any run into exitRefused.
    int finish()
    {
        out << QStringLiteral("%1 passed, %2 failed, %3 skipped").arg(passed).arg(failed).arg(skipped);
        // Passing without them says nothing about what a launcher with the key accepts.
        if (unverifiedSignatures > 0)
            out << QStringLiteral("; %1 signatures not checked: no public key given").arg(unverifiedSignatures);
        out << Qt::endl;
        return failed == 0 ? 0 : exitRefused;
    }

private:
    // leftJustified(6) pads the status so names line up: 'ok' gains four spaces and 'FAIL' and
    // 'skip' gain two.
    void line(const QString &status, const QString &name, const QString &text)
    {
        // Flushed line by line, so that progress on stderr never lands inside a line; whatever the
        // host sent stays on its row.
        out << status.leftJustified(6) << name << QStringLiteral(": ") << escapeForLog(text) << Qt::endl;
    }

    // Checked after every check, so an interruption ends the program before a half-done step is
    // reported.
    InterruptCleanup &interrupts;
    QTextStream out{stdout};
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    int unverifiedSignatures = 0;
};

// Filled and validated by runCheck before checkRelease reads it: base has no trailing slash,
// edition is lower case and known, product is not empty, and key stays null when no --public-key
// was given.
struct CheckSettings
{
    QUrl base;
    QString edition;
    QString product;
    MinisignPublicKey key;
};

// The signature of the manifest fetched from manifestUrl, verified as the launcher verifies it.
// The check remembers no signature accepted before, so any timestamp will do.
QString checkSignature(HostFetch &host, const QUrl &manifestUrl, RequestPurpose purpose, const QByteArray &manifest,
                       const MinisignPublicKey &key, QString *detail)
{
    // The signature lives at an address derived from the manifest's and is fetched with its own
    // request purpose.
    const QUrl url = manifestSignatureUrl(manifestUrl);
    QByteArray signature;
    if (const QString error = host.fetchDocument(url, purpose, &signature); !error.isEmpty())
        return error;
    // Verified against the manifest bytes already fetched and the file name of manifestUrl; the
    // detail below is filled even when verification fails, but Report then prints only the error.
    const ManifestSignatureResult result = verifyManifestSignature(signature, manifest, key, manifestUrl.fileName(), 0);
    const QString comment = QString(result.trustedComment).replace(QLatin1Char('\t'), QLatin1Char(' '));
    *detail = QStringLiteral("%1, trusted comment: %2").arg(urlForDisplay(url), comment);
    return result.error;
}

// The manifest's request, and with a key its signature, as the launcher sends them; the launcher
// reads nothing of a manifest before its signature holds. Without a key, a signature the host
// serves is a check left undone, and counted as such.
QList<Check> manifestChecks(HostFetch &host, const CheckSettings &settings, const QString &side, const QUrl &url,
                            RequestPurpose purpose, RequestPurpose signaturePurpose, QByteArray *body)
{
    // The manifest fetch writes into *body, which the signature check and the release parse read
    // later, so these checks must stay in this order and body must outlive the list.
    QList<Check> checks{{side + QStringLiteral(" manifest"), [&host, url, purpose, body](QString *detail) {
                             const QString error = host.fetchDocument(url, purpose, body);
                             *detail = QStringLiteral("%1, %2 bytes").arg(urlForDisplay(url)).arg(body->size());
                             return error;
                         }}};
    const QString signatureCheck = side + QStringLiteral(" signature");
    if (!settings.key.isNull()) {
        checks += {signatureCheck, [&host, url, signaturePurpose, body, key = settings.key](QString *detail) {
                       return checkSignature(host, url, signaturePurpose, *body, key, detail);
                   }};
    } else {
        // Without a key, a signature that cannot be fetched leaves no row; one the host serves
        // becomes a skip row counted as an unverified signature.
        checks += {signatureCheck, {}, [&host, url, signaturePurpose](QString *reason) {
                       QByteArray signature;
                       if (!host.fetchDocument(manifestSignatureUrl(url), signaturePurpose, &signature).isEmpty())
                           return false;
                       *reason = QStringLiteral("skipped: no public key given");
                       return true;
                   }};
    }
    return checks;
}

// The index the client manifest names, read with the launcher's rules and held against every
// block of the archive already downloaded to archivePath.
Check deltaIndexCheck(HostFetch &host, const ClientRelease &client, const QString &archivePath,
                      const QString &indexPath)
{
    // Each step runs only while error is still empty, so the first failure is the one returned.
    return {QStringLiteral("client delta index"), [&host, client, archivePath, indexPath](QString *detail) {
                QString error;
                const QUrl url = clientDeltaIndexUrl(client, &error);
                if (url.isEmpty())
                    return error;
                error = host.download(url, indexPath, 0, DeltaIndex, QStringLiteral("delta index"));
                QFile file(indexPath);
                if (error.isEmpty() && !file.open(QIODevice::ReadOnly))
                    error = file.errorString();
                ZsyncIndex index;
                // A parse refusal is wrapped so the row names the index URL as well as the reason.
                if (error.isEmpty() && !parseZsyncIndex(file.readAll(), client.artifactSizeBytes, &index, &error))
                    error = QStringLiteral("the launcher would refuse %1: %2").arg(url.toString(), error);
                if (error.isEmpty())
                    error = checkDeltaIndex(archivePath, index);
                *detail = QStringLiteral("%1, %2 blocks of %3 bytes match the archive")
                              .arg(url.toString())
                              .arg(index.blockCount())
                              .arg(index.blockSize);
                return error;
            }};
}

// Runs the gateway list, then the client list, then the delta index check; the counts of all three
// go into one exit code.
int checkRelease(const CheckSettings &settings)
{
    InterruptCleanup interrupts;
    // QTemporaryDir removes the folder when it goes out of scope; removeOnInterrupt covers the
    // program ending early.
    QTemporaryDir work;
    if (!work.isValid())
        return fail(exitRefused, QStringLiteral("cannot create a temporary folder: %1").arg(work.errorString()));
    interrupts.removeOnInterrupt(work.path());
    // Passed to the checksum and extraction steps so that long work can notice the interrupt flag.
    const StepControl control{{}, interrupts.flag()};
    HostFetch host(QString::fromUtf8(BUILD_VERSION));
    Report report(interrupts);

    const auto manifestLocation = [&settings](const QString &name) {
        QUrl url = settings.base;
        url.setPath(url.path() + QStringLiteral("/releases/manifests/") + name);
        return url;
    };

    QByteArray gatewayBody;
    // Filled by the gateway release check and read by the installer check through the by-reference
    // captures, so the installer check depends on it running first.
    GatewayRelease gateway;
    const QUrl gatewayUrl = gatewayManifestRequestUrl(
        manifestLocation(QStringLiteral("gateway-%1.json").arg(settings.edition)), settings.edition);
    QList<Check> checks = manifestChecks(host, settings, QStringLiteral("gateway"), gatewayUrl, GatewayManifest,
                                         GatewayManifestSignature, &gatewayBody);
    checks += {
        {QStringLiteral("gateway release"), [&](QString *detail) {
             const GatewayReleaseResult result = parseGatewayRelease(gatewayBody);
             if (!result.error.isEmpty())
                 return result.error;
             gateway = result.release;
             *detail = QStringLiteral("%1 %2 %3, minimum %4")
                           .arg(gateway.product, gateway.edition, gateway.latestVersion, gateway.minimumVersion);
             if (gateway.hasUpgrade)
                 *detail += QStringLiteral(", offers full %1 at %2")
                                .arg(gateway.upgradeFullLatestVersion, gateway.upgradeUrl);
             return validateGatewayRelease(gateway, settings.edition);
         }},
        {QStringLiteral("gateway installer"), [&](QString *detail) {
             QString error;
             const QUrl url = gatewayInstallerUrl(gateway, &error);
             if (url.isEmpty())
                 return error;
             const QString path = work.filePath(QStringLiteral("gateway-installer"));
             error = host.download(url, path, gateway.installerSizeBytes, GatewayInstaller,
                                   QStringLiteral("gateway installer"));
             // The checksum runs only when the size check passes; either one writes its reason
             // into error.
             if (error.isEmpty()
                 && verifyDownloadSize(path, gateway.installerSizeBytes, QStringLiteral("Gateway installer"), &error))
                 verifyDownloadChecksum(path, gateway.installerSha256, QStringLiteral("Gateway installer"), &error,
                                        control);
             *detail = (gateway.installerSizeBytes > 0 ? QStringLiteral("%1, %2 bytes, size and SHA-256 match")
                                                       : QStringLiteral("%1, %2 bytes, SHA-256 matches"))
                           .arg(urlForDisplay(url))
                           .arg(QFileInfo(path).size());
             // Its room is the client archive's.
             QFile::remove(path);
             return error;
         }},
    };
    report.run(checks);

    QByteArray clientBody;
    ClientRelease client;
    // Shared by the archive, files and delta index checks, which all read the file the archive
    // check downloaded.
    const QString archivePath = work.filePath(QStringLiteral("client.zip"));
    const QUrl clientUrl = clientManifestRequestUrl(
        manifestLocation(QStringLiteral("client-%1.json").arg(settings.product)), settings.product);
    checks = manifestChecks(host, settings, QStringLiteral("client"), clientUrl, ClientManifest,
                            ClientManifestSignature, &clientBody);
    checks += {
        {QStringLiteral("client release"), [&](QString *detail) {
             const ClientReleaseResult result = parseClientRelease(clientBody);
             if (!result.error.isEmpty())
                 return result.error;
             client = result.release;
             *detail = QStringLiteral("%1 %2, minimum %3")
                           .arg(client.product, client.latestVersion, client.minimumVersion);
             return validateClientRelease(client, settings.product);
         }},
        {QStringLiteral("client archive"), [&](QString *detail) {
             QString error;
             const QUrl url = clientArtifactUrl(client, &error);
             if (url.isEmpty())
                 return error;
             error = host.download(url, archivePath, client.artifactSizeBytes, ClientZip,
                                   QStringLiteral("client archive"));
             if (error.isEmpty())
                 verifyClientArchive({archivePath, client.artifactSizeBytes, client.artifactSha256, {}, {}, {}},
                                     &error, control);
             *detail = QStringLiteral("%1, %2 bytes, size and SHA-256 match")
                           .arg(urlForDisplay(url))
                           .arg(QFileInfo(archivePath).size());
             return error;
         }},
        {QStringLiteral("client files"), [&](QString *detail) {
             bool extracted = false;
             *detail = QStringLiteral("%1 extracts and is executable").arg(client.launchExePath);
             // Extraction works inside the temporary folder, so its output is removed with the
             // rest.
             return checkClientArchive(archivePath, client.launchExePath, &extracted, work.path(), control);
         }},
    };
    report.run(checks);
    // Only a release that names a delta index has one to check.
    if (client.hasDeltaIndex && report.nothingFailed())
        report.run({deltaIndexCheck(host, client, archivePath, work.filePath(QStringLiteral("client.zip.zsync")))});
    return report.finish();
}

} // namespace

// Parses the arguments and returns exitUsage on any mistake before anything is fetched; otherwise
// its result is checkRelease's.
int runCheck(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks a published release the way the launcher takes it: fetches both manifests (and their "
        "signatures) from BASE-URL/releases/manifests/, judges them with the launcher's own rules, downloads "
        "both artifacts into a temporary folder, checks their size and SHA-256, and extracts the client archive "
        "with the launcher's own rules; when the client manifest names a delta index, checks every block of the "
        "archive against it. Exit codes: 0 every check passed, 1 a check failed, 2 wrong usage."));
    parser.addPositionalArgument(QStringLiteral("BASE-URL"),
                                 QStringLiteral("Address of the release host (https://host[:port][/path])."));
    const QList<QCommandLineOption> options{
        valueOption(QStringLiteral("edition"),
                    QStringLiteral("Edition of the launcher build, demo or full (default demo)."),
                    QStringLiteral("NAME"), QStringLiteral("demo")),
        valueOption(QStringLiteral("product"),
                    QStringLiteral("Client product of the launcher build (default: the edition's, kova-demo)."),
                    QStringLiteral("ID")),
        valueOption(QStringLiteral("public-key"),
                    QStringLiteral("minisign public key the launcher is built with (the second line of the .pub "
                                   "file); the manifests' signatures are checked against it."),
                    QStringLiteral("KEY")),
        valueOption(QStringLiteral("ca-file"),
                    QStringLiteral("PEM file of certificate authorities trusted besides the system's."),
                    QStringLiteral("PEM")),
    };
    bool done = false;
    // A non-zero code, or done after output such as help, ends the command here.
    if (const int code = parseCommand(parser, arguments, options, &done); code != 0 || done)
        return code;

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return fail(exitUsage, QStringLiteral("the release host's base URL is required"));
    if (positional.size() > 1)
        return fail(exitUsage, QStringLiteral("unexpected argument '%1'").arg(positional.at(1)));
    // Each option may be given only once; with two --edition values, say, one would otherwise win
    // unnoticed.
    for (const QCommandLineOption &option : options) {
        const QString name = option.names().constFirst();
        if (parser.values(name).size() > 1)
            return fail(exitUsage, QStringLiteral("--%1 was given more than once").arg(name));
    }

    CheckSettings settings;
    const QString baseText = positional.constFirst().trimmed();
    settings.base = QUrl(baseText, QUrl::StrictMode);
    const QString scheme = settings.base.scheme();
    if (!settings.base.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || settings.base.host().isEmpty() || settings.base.hasQuery() || settings.base.hasFragment())
        return fail(exitUsage, QStringLiteral("the base URL must be an http or https address without query, got '%1'")
                                   .arg(baseText));
    // The manifests' folder is appended to the path, so a trailing slash must not double.
    while (settings.base.path().endsWith(QLatin1Char('/')))
        settings.base.setPath(settings.base.path().chopped(1));

    settings.edition = optionText(parser, QStringLiteral("edition")).toLower();
    // productIdForEdition returns empty text for an unknown edition, which makes it the edition
    // check as well.
    if (productIdForEdition(settings.edition).isEmpty())
        return fail(exitUsage, QStringLiteral("--edition must be demo or full, got '%1'").arg(settings.edition));
    settings.product = parser.isSet(QStringLiteral("product")) ? optionText(parser, QStringLiteral("product"))
                                                                : productIdForEdition(settings.edition);
    if (settings.product.isEmpty())
        return fail(exitUsage, QStringLiteral("--product must not be empty"));

    if (parser.isSet(QStringLiteral("public-key"))) {
        // A parse that fails without a message is reported as 'empty'.
        const MinisignPublicKeyResult key = parseMinisignPublicKey(parser.value(QStringLiteral("public-key")));
        if (key.key.isNull())
            return fail(exitUsage, QStringLiteral("--public-key is not a minisign public key: %1")
                                       .arg(key.error.isEmpty() ? QStringLiteral("empty") : key.error));
        settings.key = key.key;
    }

    if (parser.isSet(QStringLiteral("ca-file"))) {
        const QString path = parser.value(QStringLiteral("ca-file"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(exitUsage, QStringLiteral("--ca-file: cannot read %1: %2").arg(path, file.errorString()));
        // A file holding no certificate at all is a usage error rather than a silent no-op.
        if (trustCertificateAuthorities(file.readAll()) == 0)
            return fail(exitUsage, QStringLiteral("--ca-file: no PEM certificate in %1").arg(path));
    }

    return checkRelease(settings);
}
