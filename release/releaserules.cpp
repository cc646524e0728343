#include "release/releaserules.h"

#include "release/releaseversion.h"

namespace {

// Empty when both versions are x.y.z and latest is at least minimum.
QString validateVersions(const QString &latestText, const QString &minimumText, const QString &invalidMessage,
                         const QString &invertedMessage)
{
    const ReleaseVersion latest = parseReleaseVersion(latestText);
    const ReleaseVersion minimum = parseReleaseVersion(minimumText);
    if (!latest.isValid() || !minimum.isValid())
        return invalidMessage;
    if (!versionAtLeast(latest, minimum))
        return invertedMessage;
    return QString();
}

QUrl artifactUrl(const QString &text, const QString &invalidMessage, QString *error)
{
    const QUrl url = QUrl::fromUserInput(text, QString());
    if (url.isValid() && !url.scheme().isEmpty())
        return url;
    if (error)
        *error = invalidMessage;
    return QUrl();
}

} // namespace

QString validateGatewayRelease(const GatewayRelease &release, const QString &buildEdition)
{
    if (release.edition.trimmed().toLower() != buildEdition)
        return QStringLiteral("Gateway manifest edition '%1' does not match this Gateway build '%2'.")
            .arg(release.edition, buildEdition);
    return validateVersions(release.latestVersion, release.minimumVersion,
                            QStringLiteral("Gateway manifest contains invalid version data."),
                            QStringLiteral("Gateway manifest latest version is below minimum version."));
}

QString validateClientRelease(const ClientRelease &release, const QString &productId)
{
    if (release.product != productId)
        return QStringLiteral("Client manifest product '%1' does not match this Gateway build '%2'.")
            .arg(release.product, productId);
    return validateVersions(release.latestVersion, release.minimumVersion,
                            QStringLiteral("Client manifest contains invalid version data."),
                            QStringLiteral("Client manifest latest version is below minimum version."));
}

QUrl gatewayInstallerUrl(const GatewayRelease &release, QString *error)
{
    return artifactUrl(release.installerUrl, QStringLiteral("Gateway update installer URL is invalid."), error);
}

QUrl clientArtifactUrl(const ClientRelease &release, QString *error)
{
    return artifactUrl(release.artifactUrl, QStringLiteral("KOVA client artifact URL is invalid."), error);
}

QUrl clientDeltaIndexUrl(const ClientRelease &release, QString *error)
{
    if (!release.hasDeltaIndex)
        return QUrl();
    return artifactUrl(release.deltaIndexUrl, QStringLiteral("KOVA client delta index URL is invalid."), error);
}
