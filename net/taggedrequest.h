#pragma once

#include "net/requestpurpose.h"

#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// A GET with the Gateway's user agent, its reply tagged with the purpose and the start time
// that the reply dispatcher reads back.
QNetworkReply *sendTaggedGet(QNetworkAccessManager *manager, const QUrl &url, const QString &buildVersion,
                             RequestPurpose purpose);
