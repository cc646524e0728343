/*
 * Judges parsed gateway and client releases and resolves the URLs their artifacts are fetched
 * from. Each validator checks identity first, edition or product, and only then the versions
 * through validateVersions. So a mismatched edition is reported even when the versions are also
 * bad. artifactUrl holds the URL rules shared by all three fetch targets and reports through an
 * optional error pointer.
 */
#include "release/releaserules.h"

#include "release/releaseversion.h"

namespace {

// Empty when both versions are x.y.z and latest is at least minimum.
QString validateVersions(const QString &latestText, const QString &minimumText, const QString &invalidMessage,
                         const QString &invertedMessage)
{
    const ReleaseVersion latest = parseReleaseVersion(latestText);
    const ReleaseVersion minimum = parseReleaseVersion(minimumText);
    // Either bad version gives the same message; the parser's own error text is not passed on.
    if (!latest.isValid() || !minimum.isValid())
        return invalidMessage;
    // Equal versions pass: latest 1.2.0 with minimum 1.2.0 is accepted, while latest 1.1.9 with
    // minimum 1.2.0 is refused.
    if (!versionAtLeast(latest, minimum))
        return invertedMessage;
    return QString();
}

// urlName begins the messages: "<urlName> is invalid."
QUrl artifactUrl(const QString &text, const QString &urlName, QString *error)
{
    // The text is resolved as typed input would be. The scheme check then refuses whatever still
    // has no scheme.
    const QUrl url = QUrl::fromUserInput(text, QString());
    QString message;
    if (!url.isValid() || url.scheme().isEmpty())
        message = QStringLiteral("%1 is invalid.").arg(urlName);
    else if (sendsPasswordInClear(url))
        message = QStringLiteral("%1 sends a password without encryption.").arg(urlName);
    else
        return url;
    // error may be null; the empty URL alone still tells the caller the check failed.
    if (error)
        *error = message;
    return QUrl();
}

} // namespace

QString validateGatewayRelease(const GatewayRelease &release, const QString &buildEdition)
{
    // Only the manifest side is normalised, so buildEdition must already be trimmed and in lower
    // case: an edition of "Demo " matches "demo".
    if (release.edition.trimmed().toLower() != buildEdition)
        return QStringLiteral("Gateway manifest edition '%1' does not match this Gateway build '%2'.")
            .arg(release.edition, buildEdition);
    return validateVersions(release.latestVersion, release.minimumVersion,
                            QStringLiteral("Gateway manifest contains invalid version data."),
                            QStringLiteral("Gateway manifest latest version is below minimum version."));
}

QString validateClientRelease(const ClientRelease &release, const QString &productId)
{
    // An exact comparison with no trimming or case folding.
    if (release.product != productId)
        return QStringLiteral("Client manifest product '%1' does not match this Gateway build '%2'.")
            .arg(release.product, productId);
    return validateVersions(release.latestVersion, release.minimumVersion,
                            QStringLiteral("Client manifest contains invalid version data."),
                            QStringLiteral("Client manifest latest version is below minimum version."));
}

bool sendsPasswordInClear(const QUrl &url)
{
    // The scheme is compared without regard to case, so "HTTP" counts. https with a password
    // passes, and so does http without one.
    return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !url.password().isEmpty();
}

QUrl gatewayInstallerUrl(const GatewayRelease &release, QString *error)
{
    return artifactUrl(release.installerUrl, QStringLiteral("Gateway update installer URL"), error);
}

QUrl clientArtifactUrl(const ClientRelease &release, QString *error)
{
    return artifactUrl(release.artifactUrl, QStringLiteral("KOVA client artifact URL"), error);
}

QUrl clientDeltaIndexUrl(const ClientRelease &release, QString *error)
{
    // With no index named, the error pointer is left untouched, so an empty URL with no message
    // means "none" rather than "refused".
    if (!release.hasDeltaIndex)
        return QUrl();
    return artifactUrl(release.deltaIndexUrl, QStringLiteral("KOVA client delta index URL"), error);
}
