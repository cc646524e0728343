#pragma once

#include "release/releasemanifest.h"

#include <QString>
#include <QUrl>

// What a parsed manifest must satisfy before the launcher acts on it, in the launcher's order and
// words. The window and the release tool both judge releases with these.

// Edition (compared trimmed and in lower case with buildEdition, itself already so), then the
// x.y.z form of latest and minimum, then latest at least minimum; empty when all hold.
QString validateGatewayRelease(const GatewayRelease &release, const QString &buildEdition);

// Product (exact, against the build's product id), then the same version rules.
QString validateClientRelease(const ClientRelease &release, const QString &productId);

// True when a request to url would send a password without encryption.
bool sendsPasswordInClear(const QUrl &url);

// Where each artifact is fetched from, resolved as typed user input would be. A URL that is not
// valid, has no scheme or would send a password without encryption gives an empty URL and the
// message.
QUrl gatewayInstallerUrl(const GatewayRelease &release, QString *error = nullptr);
QUrl clientArtifactUrl(const ClientRelease &release, QString *error = nullptr);
// The archive's block index, under the artifact URL's rules; empty without error when the
// release names none.
QUrl clientDeltaIndexUrl(const ClientRelease &release, QString *error = nullptr);
