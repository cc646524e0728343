#pragma once

#include "buildconfig.h"

#include <QString>

// The build-time settings a window runs with. The program always uses compiledIn();
// tests construct windows that point at their own servers and carry their own keys.
struct LauncherSettings
{
    QString gatewayManifestLocation;
    QString defaultGatewayManifestLocation;
    QString clientManifestLocation;
    QString buildVersion;
    QString buildEdition;
    // The base64 minisign public key both manifests must be signed with; empty: none is fetched.
    QString releasePublicKey;
    // The most a Gateway installer download may have when its manifest does not give its size.
    qint64 gatewayInstallerMaxBytes = GATEWAY_INSTALLER_MAX_BYTES;

    // Defined outside the launcher library (app/compiledsettings.cpp), once per settings library,
    // so that launchers with and without a release key share everything else.
    static LauncherSettings compiledIn();
};
