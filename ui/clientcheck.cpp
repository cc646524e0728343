/*
 * Checks the installed client on the worker, using the product folder, version and launch path
 * copied when the check starts, then passes the result to onClientChecked. The depth is Contents,
 * with its own status text, when verifyFiles is set, and Sizes otherwise.
 */
#include "ui/mainwindow.h"

#include "install/backgroundtask.h"
#include "install/installcheck.h"
#include "ui/mainwindowform.h"

#include <QLabel>
#include <QProgressBar>

#include <memory>

void MainWindow::checkClientOnDisk()
{
    const InstallCheckDepth depth = options.verifyFiles ? InstallCheckDepth::Contents : InstallCheckDepth::Sizes;
    if (depth == InstallCheckDepth::Contents)
        ui->statusLabel->setText(QStringLiteral("Verifying KOVA files..."));
    ui->progressBar->show();
    // Filled by the worker, read once it has ended.
    auto check = std::make_shared<InstallCheck>();
    worker->start(
        [check, depth, productDir = clientProductDir(), version = clientRelease.latestVersion,
         launchPath = clientRelease.launchExePath](const StepControl &control, QString *) {
            *check = checkClientInstall(productDir, version, launchPath, depth, control);
            // Always true: the outcome travels in *check, not in the task's result.
            return true;
        },
        [this, check](bool, const QString &) { onClientChecked(*check); });
}
