#pragma once

#include <QStringList>

// kova-release check: arguments[0] is the command's name for messages.
int runCheck(const QStringList &arguments);
