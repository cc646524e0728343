#pragma once

#include <QByteArray>

// Adds the build's extra certificate authorities (if any) to the process-wide TLS trust.
// Nothing else of the TLS configuration changes, and certificate errors are never ignored.
void trustCompiledInCertificateAuthorities();

// Returns the number of certificates added.
int trustCertificateAuthorities(const QByteArray &pem);
