#pragma once

#include <QString>

class QUrl;

// Text from outside (bodies, reason phrases, header values, entry names, paths from manifests)
// made fit for one log line: line breaks, tabs and every other control character are written as
// escapes ("\n", "\r", "\t", "\xNN"), so that no host can end a record or forge the next one.
QString escapeForLog(const QString &text);

// A URL as it may be logged, shown or recorded: without user name and password. Requests still
// carry them.
QString urlForDisplay(const QUrl &url);

// text with every quotation of url's user-info taken out, for texts of the networking library
// that quote the URL whole.
QString withoutUserInfo(QString text, const QUrl &url);
