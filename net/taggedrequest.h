#pragma once

#include "net/requestpurpose.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A GET with the Gateway's user agent (and any extra headers), its reply tagged with the
// purpose, the start time and the proxy it goes through, which the reply dispatcher reads back.
QNetworkReply *sendTaggedGet(QNetworkAccessManager *manager, const QUrl &url, const QString &buildVersion,
                             RequestPurpose purpose, const HttpHeaders &extraHeaders = {});
