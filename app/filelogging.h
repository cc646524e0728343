#pragma once

#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

// Routes every Qt message of the process into one file per start day, and nowhere else.
void setupFileLogging();

// Creates the "logs" folder as a side effect. The argument exists so that tests can
// stand in for a platform without a writable application-data location.
QString buildLogFilePath(
    const QString &appLocalDataLocation = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));

QString logFilePath();

void fileMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
