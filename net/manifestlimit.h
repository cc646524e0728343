#pragma once

#include <QtGlobal>

class QNetworkReply;

// Manifests and their signatures are a few kilobytes; a host that streams without end must not
// fill memory before the request's time-out.
inline constexpr qint64 manifestMaxBytes = 1024 * 1024;

// Bounds the reply's read buffer and aborts the reply as soon as its body passes manifestMaxBytes.
void limitManifestBody(QNetworkReply *reply);
// Whether limitManifestBody aborted this reply.
bool manifestBodyTooLarge(const QNetworkReply *reply);
