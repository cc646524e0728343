#pragma once

#include <QString>

// The active client version, with its executable when the install passed the launch check.
struct InstalledClient
{
    QString version;
    // Empty: nothing launchable is installed.
    QString executable;
};

// What the failure view shows: its status text, which buttons, and which of them takes the focus.
struct FailureOffer
{
    enum class Focus { Retry, Launch, Exit };

    QString statusText;
    bool retry = false;
    bool launch = false;
    Focus focus = Focus::Exit;
};

// A failure that came before the run could decide about the client (the update check did not
// complete) offers the installed client when it is launchable, so that a host that is down or a
// publisher's mistake never locks the user out: the status keeps the message and adds a line.
FailureOffer failureOffer(const QString &message, bool retry, bool clientDecided, const InstalledClient &installed);
