#include "net/extracertificates.h"

#include "buildconfig.h"

#include <QDebug>
#include <QSslCertificate>
#include <QSslConfiguration>

int trustCertificateAuthorities(const QByteArray &pem)
{
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(pem, QSsl::Pem);
    if (authorities.isEmpty())
        return 0;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> trusted = configuration.caCertificates();
    // Any explicit list ends Qt's on-demand loading of the platform's authorities, so the first
    // addition lists them too: trusting a private authority must not distrust the public ones.
    if (trusted.isEmpty())
        trusted = QSslConfiguration::systemCaCertificates();
    configuration.setCaCertificates(trusted + authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return int(authorities.size());
}

void trustCompiledInCertificateAuthorities()
{
    const QByteArray pem = QByteArray(EXTRA_CA_CERTIFICATES_PEM).trimmed();
    if (pem.isEmpty())
        return;
    if (trustCertificateAuthorities(pem) == 0)
        qWarning().noquote() << "The build's extra certificate authorities could not be read.";
}
