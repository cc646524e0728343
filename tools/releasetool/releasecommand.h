#pragma once

#include "install/stepcontrol.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

class QByteArray;
class QCommandLineParser;

// What the two commands of kova-release share: exit codes, option handling and the checks that
// hold a release to what the launcher accepts.

constexpr int exitRefused = 1;
constexpr int exitUsage = 2;

// Prints the message on stderr and gives code.
int fail(int code, const QString &message);
QString optionText(const QCommandLineParser &parser, const QString &name);
// Parses the command's arguments; *done is set when --help was answered.
int parseCommand(QCommandLineParser &parser, const QStringList &arguments, const QList<QCommandLineOption> &options,
                 bool *done);
QCommandLineOption valueOption(const QString &name, const QString &description, const QString &valueName,
                               const QString &defaultValue = QString());
QList<QCommandLineOption> commonOptions(const QString &defaultProduct);

// Each check gives an error text, empty when the input passes.
QString checkUsage(const QCommandLineParser &parser, const QStringList &required, const QStringList &single);
QString checkVersions(const QString &latest, const QString &minimum);
QString checkUrl(const QString &option, const QString &text);
QString checkInputFile(const QString &option, const QString &path);
// The launcher's extraction rules and executable check, run in a temporary folder (below workFolder
// when given) that holds nothing but the executable, written "<archive>" in the reason; *extracted
// tells whether the archive itself passed and only the executable failed.
QString checkClientArchive(const QString &archivePath, const QString &exePath, bool *extracted,
                           const QString &workFolder = QString(), const StepControl &control = {});
QString digestOf(const QString &option, const QString &path, QString *digest);
QString writeAtomically(const QString &path, const QByteArray &content);
