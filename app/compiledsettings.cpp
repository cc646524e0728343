/*
 * Fills the launcher settings from build-time macros: manifest locations, build version and
 * edition, and the release public key.
 */
#include "ui/launchersettings.h"

#include "buildconfig.h"
#include "releasekey.h"

LauncherSettings LauncherSettings::compiledIn()
{
    return {QString::fromUtf8(GATEWAY_MANIFEST_LOCATION),
            QString::fromUtf8(DEFAULT_GATEWAY_MANIFEST_LOCATION),
            QString::fromUtf8(CLIENT_MANIFEST_LOCATION),
            QString::fromUtf8(BUILD_VERSION),
            QString::fromUtf8(BUILD_EDITION),
            QString::fromLatin1(RELEASE_PUBLIC_KEY)};
}
