/*
 * Builds the manifest request URLs by adding a query item the location lacks, and derives the
 * signature URL by extending the path.
 */
#include "net/manifesturls.h"

#include <QUrlQuery>

namespace {

QUrl withQueryItem(QUrl url, const QString &key, const QString &value)
{
    QUrlQuery query(url);
    // For example, "…/m.json?edition=beta" keeps its own edition whatever value is passed.
    if (query.hasQueryItem(key))
        return url;
    query.addQueryItem(key, value);
    url.setQuery(query);
    return url;
}

} // namespace

QUrl gatewayManifestRequestUrl(const QUrl &location, const QString &edition)
{
    return withQueryItem(location, QStringLiteral("edition"), edition);
}

QUrl clientManifestRequestUrl(const QUrl &location, const QString &productId)
{
    return withQueryItem(location, QStringLiteral("product"), productId);
}

QUrl manifestSignatureUrl(const QUrl &manifestUrl)
{
    QUrl url = manifestUrl;
    // The path is taken encoded and set in strict mode, so "/a%20b.json" becomes
    // "/a%20b.json.minisig" with escapes unchanged.
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral(".minisig"), QUrl::StrictMode);
    return url;
}
