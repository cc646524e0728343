// Installs one client archive into a product folder exactly as the launcher's worker does, so that
// a test can kill a real process at a chosen system call:
//   kova-install-step ARCHIVE PRODUCT_DIR VERSION LAUNCH_PATH
#include "install/clientinstalljob.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: kova-install-step ARCHIVE PRODUCT_DIR VERSION LAUNCH_PATH\n");
        return 2;
    }
    const ClientInstallPlan plan{arguments.at(1), 0, QString(), arguments.at(2),
                                 QDir(arguments.at(2)).absoluteFilePath(arguments.at(3)), arguments.at(4)};
    QString error;
    if (installClientFiles(plan, &error).isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
