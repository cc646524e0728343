#pragma once

#include "install/stepcontrol.h"

#include <QObject>
#include <QString>
#include <QStringList>

class BackgroundTask;

// One downloaded client release and where it goes.
struct ClientInstallPlan
{
    QString archivePath;
    qint64 expectedSize = 0; // 0: the size is not checked
    QString expectedSha256;
    QString productDir;
    QString installDir; // <productDir>/<version>; empty when there is no version
    QString launchExePath;
};

// Installs a downloaded client in two steps, each on a worker thread so the window never
// freezes: verify the archive (size, then SHA-256), then install it (extract into a staging
// folder, check the executable, promote by one rename). Recording the version is the caller's.
// Destroying the job stops a running step at its next safe point; an interrupted installation
// leaves no staging folder behind.
class ClientInstallJob : public QObject
{
    Q_OBJECT

public:
    explicit ClientInstallJob(const ClientInstallPlan &plan, QObject *parent = nullptr);
    ~ClientInstallJob() override;

    void verify();
    // Verifies an archive kept from an earlier run: verified() when it is this release's
    // archive, or else notReusable() once the file has been removed.
    void verifyKept();
    void install();

Q_SIGNALS:
    void progress(qint64 done, qint64 total);
    void verified();
    void notReusable(const QString &reason);
    void installed(const QString &executable);
    void failed(const QString &error);

private:
    const ClientInstallPlan plan;
    // Written by the install step's worker, read once it has ended.
    QString executable;
    BackgroundTask *task;
};

// Whether the file at archivePath may be a finished archive of expectedSize bytes (above 0),
// worth hashing before anything is downloaded.
bool isKeptArchiveCandidate(const QString &archivePath, qint64 expectedSize);

// The worker side of each step, for callers that need no thread.
bool verifyClientArchive(const ClientInstallPlan &plan, QString *error, const StepControl &control = {});
// Gives the absolute path of the promoted executable, or empty text with error filled.
QString installClientFiles(const ClientInstallPlan &plan, QString *error, const StepControl &control = {});
