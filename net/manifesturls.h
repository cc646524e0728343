#pragma once

#include <QString>
#include <QUrl>

// The addresses the manifests are requested at. The query items let a host choose what it serves;
// one the location already carries is kept as it is.
QUrl gatewayManifestRequestUrl(const QUrl &location, const QString &edition);
QUrl clientManifestRequestUrl(const QUrl &location, const QString &productId);

// A manifest's minisign signature: the manifest's path with ".minisig" appended, the same query.
QUrl manifestSignatureUrl(const QUrl &manifestUrl);
