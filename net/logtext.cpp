/*
 * Prepares text for the log: control characters become escapes, and user names and passwords are
 * taken out of URLs and of texts that quote them.
 */
#include "net/logtext.h"

#include <QUrl>

QString escapeForLog(const QString &text)
{
    QString escaped;
    // The input's length is only a lower bound, because each escape is longer than the character
    // it replaces.
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            escaped += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            escaped += QLatin1String("\\t");
        else if (c.category() == QChar::Other_Control)
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

QString urlForDisplay(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

QString withoutUserInfo(QString text, const QUrl &url)
{
    if (url.userInfo().isEmpty())
        return text;
    // The library quotes URLs decoded or encoded, depending on the text.
    const QUrl::ComponentFormattingOptions formats[] = {QUrl::PrettyDecoded, QUrl::FullyDecoded, QUrl::FullyEncoded};
    // A user "a b" is quoted as "a b:pw@" when decoded and "a%20b:pw@" when encoded, so each form
    // is removed in turn.
    for (const QUrl::ComponentFormattingOptions format : formats) {
        const QString userInfo = url.userInfo(format);
        if (!userInfo.isEmpty())
            text.replace(userInfo + QLatin1Char('@'), QString());
    }
    return text;
}
