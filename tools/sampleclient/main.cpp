// The sample client that the demo release ships: a window that shows what it was started with.
//   KOVA_SAMPLE_CLIENT_VERSION        version shown (the release's start script sets it)
//   KOVA_SAMPLE_CLIENT_RECORD         file that receives the working directory and arguments
//   KOVA_SAMPLE_CLIENT_EXIT_AFTER_MS  quit after this many milliseconds

#include "launchrecord.h"
#include "sampleclientwindow.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>
#include <QTimer>

int main(int argc, char *argv[])
{
    // Taken before QApplication, which removes the Qt options it recognises from argv.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString workingDirectory = QDir::currentPath();

    const QString record = qEnvironmentVariable("KOVA_SAMPLE_CLIENT_RECORD");
    if (!record.isEmpty()) {
        QString error;
        if (!writeLaunchRecord(record, workingDirectory, arguments, &error))
            QTextStream(stderr) << "kova-sample-client: cannot write " << record << ": " << error << Qt::endl;
    }

    QApplication app(argc, argv);
    QString version = qEnvironmentVariable("KOVA_SAMPLE_CLIENT_VERSION");
    if (version.isEmpty())
        version = QStringLiteral("development build");
    SampleClientWindow window(version, arguments, workingDirectory);
    window.show();

    bool timed = false;
    const int exitAfterMs = qEnvironmentVariableIntValue("KOVA_SAMPLE_CLIENT_EXIT_AFTER_MS", &timed);
    if (timed && exitAfterMs >= 0)
        QTimer::singleShot(exitAfterMs, &app, &QCoreApplication::quit);
    return app.exec();
}
