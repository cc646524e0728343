#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class MainWindow;
class QPushButton;

QString statusText(const MainWindow &window);
QPushButton *windowButton(const MainWindow &window, const QString &objectName);

// The phase-dependent controls that are shown, in form order, e.g. "Launch Upgrade".
// Anything that breaks the rules every phase shares (a hidden Launch left enabled, a shown
// button disabled, a half-shown upgrade offer, a hidden progress bar not at 0 of 0-100 after a
// failure or ready, a version row shown, Exit unusable) appears as a word of its own. Whether a
// hidden Retry is disabled differs between phases, so it is not reported.
QString shownControls(const MainWindow &window);

// Runs the application's own event loop, which QCoreApplication::quit needs in order to act,
// after scheduling action. Gives 0 when the program quit, 1 when it never did (after a long
// safety limit, which only a failing test reaches).
int runUntilQuit(const std::function<void()> &action = {});

// Log records written since the file had `mark` lines, without their time stamps ("warning text").
int logLineCount();
QStringList logRecordsSince(int mark);
