#pragma once

#include <QString>

// The build-time settings a window runs with. The program always uses compiledIn();
// tests construct windows that point at their own servers.
struct LauncherSettings
{
    QString gatewayManifestLocation;
    QString defaultGatewayManifestLocation;
    QString clientManifestLocation;
    QString buildVersion;
    QString buildEdition;

    static LauncherSettings compiledIn();
};
