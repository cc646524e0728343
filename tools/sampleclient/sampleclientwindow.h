#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

// Shows the client's version, its arguments (one per line, quoted) and its working directory.
class SampleClientWindow : public QWidget
{
public:
    SampleClientWindow(const QString &version, const QStringList &arguments, const QString &workingDirectory);
};
