#pragma once

#include <QtGlobal>

class QNetworkReply;

// Manifests and their signatures are a few kilobytes; a host that streams without end must not
// fill memory before the request's time-out.
inline constexpr qint64 manifestMaxBytes = 1024 * 1024;

// Bounds the reply's read buffer and aborts the reply as soon as its body passes maxBytes.
// Called again on the same reply, it moves the bound (a body whose size its first bytes tell).
void limitReplyBody(QNetworkReply *reply, qint64 maxBytes);
// Whether limitReplyBody aborted this reply.
bool replyBodyTooLarge(const QNetworkReply *reply);

inline void limitManifestBody(QNetworkReply *reply) { limitReplyBody(reply, manifestMaxBytes); }
inline bool manifestBodyTooLarge(const QNetworkReply *reply) { return replyBodyTooLarge(reply); }
