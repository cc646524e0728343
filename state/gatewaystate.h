/*
 * Gateway state kept between runs, with the functions that load, save and change it.
 */
#pragma once

#include "release/releasemanifest.h"

#include <QMap>
#include <QString>
#include <QStringList>

struct ClientInstallState
{
    QString activeVersion;
    // The version that was active before the latest change, kept beside the active one.
    QString previousVersion;
};

struct GatewayState
{
    // Keyed by client product id.
    QMap<QString, ClientInstallState> clients;
    // Written only under the key "demo", holding the dismissed major version as decimal text.
    QMap<QString, QString> dismissedUpgradeMajorByEdition;
};

// When `error` is set, `state` is empty however much of the file was readable.
struct GatewayStateLoadResult
{
    GatewayState state;
    QString error;
};

GatewayStateLoadResult loadGatewayState(const QString &path);
bool saveGatewayState(const QString &path, const GatewayState &state, QString *error = nullptr);

// Does nothing when the product id or the version is blank.
void recordActiveClientVersion(GatewayState &state, const QString &productId, const QString &version);
QStringList retainedClientVersions(const GatewayState &state, const QString &productId);
void rememberDismissedUpgrade(GatewayState &state, const QString &edition, const GatewayRelease &release);
bool shouldOfferUpgrade(const QString &edition, const GatewayRelease &release, const GatewayState &state);
