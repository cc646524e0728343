/*
 * Builds the record as UTF-8 in memory and writes it through QSaveFile, so the file at path
 * changes only when commit() succeeds; on any failure it returns false with QSaveFile's error
 * text.
 */
#include "launchrecord.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool writeLaunchRecord(const QString &path, const QString &workingDirectory, const QStringList &arguments,
                       QString *error)
{
    QByteArray content = "workdir: " + workingDirectory.toUtf8() + '\n';
    for (const QString &argument : arguments)
        content += "arg: " + argument.toUtf8() + '\n';

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}
