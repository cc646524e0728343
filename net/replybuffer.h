#pragma once

#include <QtGlobal>

class QNetworkReply;

// Holds what Qt keeps of the reply's body until it is read to bytes, after a redirect too: Qt
// starts a redirect's request without the bound, and its network thread then reads a large
// body into memory as fast as it comes while the reader is busy.
void boundReplyBuffer(QNetworkReply *reply, qint64 bytes);
