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
    void install();

Q_SIGNALS:
    void progress(qint64 done, qint64 total);
    void verified();
    void installed(const QString &executable);
    void failed(const QString &error);

private:
    const ClientInstallPlan plan;
    // Written by the install step's worker, read once it has ended.
    QString executable;
    BackgroundTask *task;
};

// The worker side of each step, for callers that need no thread.
bool verifyClientArchive(const ClientInstallPlan &plan, QString *error, const StepControl &control = {});
// Gives the absolute path of the promoted executable, or empty text with error filled.
QString installClientFiles(const ClientInstallPlan &plan, QString *error, const StepControl &control = {});
// Removes every version folder of productDir that keep does not name; staging folders and
// plain files stay. A folder that cannot be removed is logged and left.
void pruneClientVersions(const QString &productDir, const QStringList &keep);
// Removes the downloaded archives "<product>_<version>.zip" in downloadDir of versions that keep
// does not name, so the downloads folder does not grow with every release. Unfinished ".part"
// files and anything else stay.
void pruneClientDownloads(const QString &downloadDir, const QString &product, const QStringList &keep);
