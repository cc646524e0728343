/*
 * Turns the bytes of a gateway or client release manifest into a record, or into the first problem
 * found. parseRoot checks that the body is JSON with an object root. The read functions then fill
 * the fields in a fixed order through requireStrings and the other field helpers, and they stop at
 * the first failure, so the message names only the earliest fault. The public parse functions wrap
 * the readers and reset the record on any error, so a caller gets either a fully read record or
 * the default one. productIdForEdition maps an edition word to a product id.
 */
#include "release/releasemanifest.h"

#include "release/fieldrules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// Applies requireString to each name in order and stops at the first failure.
QString requireStrings(const QJsonObject &object, std::initializer_list<std::pair<const char *, QString *>> fields)
{
    // The order of the list decides which fault is reported: with both product and channel
    // missing, the message is about product.
    for (const auto &[name, destination] : fields) {
        QString error = requireString(object, QString::fromLatin1(name), *destination);
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

// The root object of a manifest body, or the parse or shape error with the manifest's own wording.
QString parseRoot(const QByteArray &body, const QString &kind, const QString &rootKind, QJsonObject &root)
{
    QJsonParseError parseError;
    // fromJson reports failure through parseError, so the error code is checked rather than the
    // returned document.
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("Invalid %1 release JSON: %2.").arg(kind, parseError.errorString());
    // Valid JSON with another root, such as [1], passes the parse and is refused here.
    if (!document.isObject())
        return QStringLiteral("%1 release JSON root must be an object.").arg(rootKind);
    root = document.object();
    return QString();
}

QString readGatewayRelease(const QByteArray &body, GatewayRelease &release)
{
    QJsonObject root;
    // kind is lower case because it sits mid-sentence; rootKind is capitalised because it opens
    // its message.
    QString error = parseRoot(body, QStringLiteral("gateway"), QStringLiteral("Gateway"), root);
    if (!error.isEmpty())
        return error;
    error = requireStrings(root, {{"product", &release.product},
                                  {"edition", &release.edition},
                                  {"channel", &release.channel},
                                  {"latestVersion", &release.latestVersion},
                                  {"minimumVersion", &release.minimumVersion},
                                  {"installerUrl", &release.installerUrl},
                                  {"installerSha256", &release.installerSha256}});
    if (!error.isEmpty())
        return error;
    // The size is optional: when absent it keeps the default 0, but when present and unusable it
    // refuses the whole release.
    if (root.contains(QLatin1String("installerSizeBytes"))) {
        error = requireNonNegativeInteger(root, QStringLiteral("installerSizeBytes"), release.installerSizeBytes);
        if (!error.isEmpty())
            return error;
    }
    // Without an upgrade key the release is complete and hasUpgrade stays false.
    if (!root.contains(QLatin1String("upgrade")))
        return QString();
    const QJsonValue upgradeValue = root.value(QLatin1String("upgrade"));
    if (!upgradeValue.isObject())
        return QStringLiteral("Optional field 'upgrade' must be an object.");
    // hasUpgrade is set before the nested fields are checked; if they fail, the public wrapper
    // discards the whole record.
    release.hasUpgrade = true;
    error = requireStrings(upgradeValue.toObject(), {{"url", &release.upgradeUrl},
                                                     {"fullLatestVersion", &release.upgradeFullLatestVersion}});
    // The prefix tells which nested object held the bad field.
    if (!error.isEmpty())
        return QStringLiteral("Invalid upgrade metadata: %1").arg(error);
    return QString();
}

QString readClientRelease(const QByteArray &body, ClientRelease &release)
{
    QJsonObject root;
    QString error = parseRoot(body, QStringLiteral("client"), QStringLiteral("Client"), root);
    if (!error.isEmpty())
        return error;
    error = requireStrings(root, {{"product", &release.product},
                                  {"channel", &release.channel},
                                  {"latestVersion", &release.latestVersion},
                                  {"minimumVersion", &release.minimumVersion}});
    if (!error.isEmpty())
        return error;

    QJsonObject artifact;
    error = requireObject(root, QStringLiteral("artifact"), artifact);
    if (!error.isEmpty())
        return error;
    // Unlike the gateway installer, the artifact's size is required, and it is checked only after
    // url and sha256 have passed.
    error = requireStrings(artifact, {{"url", &release.artifactUrl}, {"sha256", &release.artifactSha256}});
    if (error.isEmpty())
        error = requireNonNegativeInteger(artifact, QStringLiteral("sizeBytes"), release.artifactSizeBytes);
    if (!error.isEmpty())
        return QStringLiteral("Invalid artifact metadata: %1").arg(error);
    // Never a reason to refuse the release: the archive itself can always be fetched whole.
    const QJsonValue deltaIndex = artifact.value(QLatin1String("deltaIndexUrl"));
    // Any present value counts, including null or a number; toString then gives an empty URL
    // rather than a refusal here.
    release.hasDeltaIndex = !deltaIndex.isUndefined();
    release.deltaIndexUrl = deltaIndex.toString().trimmed();

    QJsonObject launch;
    error = requireObject(root, QStringLiteral("launch"), launch);
    if (!error.isEmpty())
        return error;
    // Both launch fields are required; the arguments must form a string array.
    error = requireString(launch, QStringLiteral("exePath"), release.launchExePath);
    if (error.isEmpty())
        error = requireStringArray(launch, QStringLiteral("args"), release.launchArgs);
    if (!error.isEmpty())
        return QStringLiteral("Invalid launch metadata: %1").arg(error);
    return QString();
}

} // namespace

GatewayReleaseResult parseGatewayRelease(const QByteArray &body)
{
    GatewayReleaseResult result;
    // The reader may have filled some fields before failing, so on error the record is replaced
    // with a default one.
    result.error = readGatewayRelease(body, result.release);
    if (!result.error.isEmpty())
        result.release = GatewayRelease();
    return result;
}

ClientReleaseResult parseClientRelease(const QByteArray &body)
{
    ClientReleaseResult result;
    result.error = readClientRelease(body, result.release);
    if (!result.error.isEmpty())
        result.release = ClientRelease();
    return result;
}

QString productIdForEdition(const QString &edition)
{
    // Trimmed and lower-cased first, so " Demo " gives "kova-demo".
    const QString normalised = edition.trimmed().toLower();
    if (normalised == QLatin1String("demo"))
        return QStringLiteral("kova-demo");
    if (normalised == QLatin1String("full"))
        return QStringLiteral("kova-full");
    return QString();
}
