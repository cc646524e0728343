/*
 * Sends progress to the callback only when one was given.
 */
#include "install/stepcontrol.h"

void StepControl::report(qint64 done, qint64 total) const
{
    if (progress)
        progress(done, total);
}
