#include "ui/failureoffer.h"

FailureOffer failureOffer(const QString &message, bool retry, bool clientDecided, const InstalledClient &installed)
{
    FailureOffer offer;
    offer.statusText = message;
    offer.retry = retry;
    // Once the run has decided, the installed version is the one being replaced or just failed.
    offer.launch = !clientDecided && !installed.version.isEmpty() && !installed.executable.isEmpty();
    if (offer.launch)
        offer.statusText += QStringLiteral("\nKOVA %1 is installed and can be launched.").arg(installed.version);
    offer.focus = retry ? FailureOffer::Focus::Retry
                        : (offer.launch ? FailureOffer::Focus::Launch : FailureOffer::Focus::Exit);
    return offer;
}
