/*
 * Sets verifyFiles when any argument after the first is --verify.
 */
#include "app/commandline.h"

RunOptions parseRunOptions(const QStringList &arguments)
{
    RunOptions options;
    options.verifyFiles = arguments.mid(1).contains(QStringLiteral("--verify"));
    return options;
}
