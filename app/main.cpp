#include "app/filelogging.h"
#include "app/startup.h"
#include "net/extracertificates.h"
#include "ui/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Selwyth"));
    QCoreApplication::setApplicationName(QStringLiteral("KovaLauncher"));
    setupFileLogging();

    logStartupLines();

    // Before the window exists: its constructor sends the first request.
    trustCompiledInCertificateAuthorities();

    MainWindow window;
    window.show();
    return app.exec();
}
