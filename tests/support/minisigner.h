#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A key pair made by the real minisign tool (unencrypted, minisign -G -W) in a folder of the
// caller's, and signatures made with it (minisign -S).
class MinisignKeyPair
{
public:
    // Failures are reported through QTest; isValid() tells whether the pair exists.
    MinisignKeyPair(const QString &folder, const QString &name);

    bool isValid() const { return !publicKey.isEmpty(); }
    // The second line of the .pub file, what a build is configured with.
    QString publicKeyText() const { return publicKey; }
    QString secretKeyPath() const { return secretKey; }
    // Writes filePath + ".minisig" and gives its bytes; extra arguments such as -l or -t TEXT.
    QByteArray sign(const QString &filePath, const QStringList &extraArguments = {}) const;

private:
    QString secretKey;
    QString publicKey;
};

// Runs minisign; false with the tool's output in *output when it fails or is missing.
bool runMinisign(const QStringList &arguments, QString *output = nullptr);
bool minisignAvailable();
