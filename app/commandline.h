#pragma once

#include "ui/runoptions.h"

#include <QStringList>

// The program's arguments, its own name first. Anything it does not know is ignored.
RunOptions parseRunOptions(const QStringList &arguments);
