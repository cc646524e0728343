#pragma once

#include <QStringList>

// kova-release gateway: arguments[0] is the command's name for messages.
int runGateway(const QStringList &arguments);
