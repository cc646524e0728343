#pragma once

#include <QStringList>

// kova-release client: arguments[0] is the command's name for messages.
int runClient(const QStringList &arguments);
