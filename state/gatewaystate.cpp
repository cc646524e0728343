/*
 * Loads, saves and updates the gateway's remembered state. For each client product it keeps the
 * active and previous installed versions, and it keeps the upgrade major version the user
 * dismissed. loadGatewayState keeps only the usable parts of the file. saveGatewayState rebuilds
 * the whole file from the in-memory maps, so anything skipped on load is gone after the next save.
 * The record and upgrade functions change the state only in memory; a save must follow for the
 * change to last.
 */
#include "state/gatewaystate.h"

#include "release/releaseversion.h"
#include "state/jsonobjectfile.h"

#include <QJsonObject>

namespace {

QString trimmedStringMember(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    // A member that is not text becomes empty instead of failing the load.
    return value.isString() ? value.toString().trimmed() : QString();
}

bool isDemoEdition(const QString &edition)
{
    return edition.trimmed().toLower() == QLatin1String("demo");
}

} // namespace

GatewayStateLoadResult loadGatewayState(const QString &path)
{
    GatewayStateLoadResult result;
    // A missing file gives an empty root with no error, so a first run starts from empty state.
    const QJsonObject root = readJsonObjectFile(path, QStringLiteral("gateway state"), &result.error);
    if (!result.error.isEmpty())
        return result;

    // Lenient below the root: whatever cannot be used is skipped, and the next save drops it.
    const QJsonObject clients = root.value(QLatin1String("clients")).toObject();
    for (auto it = clients.begin(); it != clients.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject entry = it.value().toObject();
        result.state.clients.insert(it.key(), {trimmedStringMember(entry, QStringLiteral("activeVersion")),
                                               trimmedStringMember(entry, QStringLiteral("previousVersion"))});
    }
    const QJsonObject dismissed = root.value(QLatin1String("dismissedUpgradeMajorByEdition")).toObject();
    for (auto it = dismissed.begin(); it != dismissed.end(); ++it) {
        if (it.value().isString())
            result.state.dismissedUpgradeMajorByEdition.insert(it.key(), it.value().toString().trimmed());
    }
    return result;
}

bool saveGatewayState(const QString &path, const GatewayState &state, QString *error)
{
    QJsonObject clients;
    for (auto it = state.clients.begin(); it != state.clients.end(); ++it) {
        clients.insert(it.key(), QJsonObject{{QStringLiteral("activeVersion"), it.value().activeVersion},
                                             {QStringLiteral("previousVersion"), it.value().previousVersion}});
    }
    QJsonObject dismissed;
    for (auto it = state.dismissedUpgradeMajorByEdition.begin(); it != state.dismissedUpgradeMajorByEdition.end();
         ++it)
        dismissed.insert(it.key(), it.value());
    const QJsonObject root{{QStringLiteral("clients"), clients},
                           {QStringLiteral("dismissedUpgradeMajorByEdition"), dismissed}};
    return writeJsonObjectFile(path, QStringLiteral("gateway state"), root, error);
}

void recordActiveClientVersion(GatewayState &state, const QString &productId, const QString &version)
{
    if (productId.trimmed().isEmpty() || version.trimmed().isEmpty())
        return;
    ClientInstallState entry = state.clients.value(productId);
    // Recording the same version again changes nothing. With active 1.0, recording 2.0 gives
    // active 2.0 and previous 1.0; recording 2.0 once more keeps previous at 1.0.
    if (version != entry.activeVersion) {
        entry.previousVersion = entry.activeVersion;
        entry.activeVersion = version;
    }
    // The entry is inserted even when unchanged, which creates an entry for a product seen for the
    // first time.
    state.clients.insert(productId, entry);
}

QStringList retainedClientVersions(const GatewayState &state, const QString &productId)
{
    const ClientInstallState entry = state.clients.value(productId);
    QStringList versions;
    // The active version comes first and the previous one follows only if it differs; an unknown
    // product gives an empty list.
    if (!entry.activeVersion.trimmed().isEmpty())
        versions.append(entry.activeVersion);
    if (!entry.previousVersion.trimmed().isEmpty() && !versions.contains(entry.previousVersion))
        versions.append(entry.previousVersion);
    return versions;
}

void rememberDismissedUpgrade(GatewayState &state, const QString &edition, const GatewayRelease &release)
{
    if (!isDemoEdition(edition))
        return;
    // Only the major number is kept, so dismissing 3.1.0 also silences 3.2.0 but not 4.0.0.
    const ReleaseVersion full = parseReleaseVersion(release.upgradeFullLatestVersion);
    if (!full.isValid())
        return;
    // The key is always "demo", whatever the case or spacing of the edition passed in.
    state.dismissedUpgradeMajorByEdition.insert(QStringLiteral("demo"), QString::number(full.major));
}

bool shouldOfferUpgrade(const QString &edition, const GatewayRelease &release, const GatewayState &state)
{
    if (!isDemoEdition(edition) || !release.hasUpgrade || release.upgradeUrl.trimmed().isEmpty())
        return false;
    const ReleaseVersion full = parseReleaseVersion(release.upgradeFullLatestVersion);
    if (!full.isValid())
        return false;
    const auto dismissed = state.dismissedUpgradeMajorByEdition.constFind(QStringLiteral("demo"));
    // Compared as text against the decimal major, so a stored "3" suppresses the offer for 3.x and
    // any other value lets it through.
    return dismissed == state.dismissedUpgradeMajorByEdition.constEnd()
           || *dismissed != QString::number(full.major);
}
