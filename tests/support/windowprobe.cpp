/*
 * Turns a MainWindow's state into short text for test assertions, finding widgets by object name.
 * shownControls joins one word per visible control and adds a marker in brackets for each missing,
 * hidden-but-enabled, disabled or stale widget, so one string comparison covers the whole window.
 * runUntilQuit runs the event loop around an action with a time limit. logLineCount and
 * logRecordsSince together give the log records written after a mark.
 */
#include "windowprobe.h"

#include "app/filelogging.h"
#include "testenvironment.h"
#include "ui/mainwindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

QString buttonWord(const MainWindow &window, const QString &objectName, const QString &word, bool disabledWhenHidden)
{
    const QPushButton *button = windowButton(window, objectName);
    if (!button)
        return word + QStringLiteral("(missing)");
    // A hidden button gives no word, unless the caller wants hidden buttons disabled and this one
    // is still enabled.
    if (button->isHidden())
        return disabledWhenHidden && button->isEnabled() ? word + QStringLiteral("(hidden-enabled)") : QString();
    return button->isEnabled() ? word : word + QStringLiteral("(disabled)");
}

} // namespace

QString statusText(const MainWindow &window)
{
    const QLabel *label = window.findChild<QLabel *>(QStringLiteral("statusLabel"));
    return label ? label->text() : QStringLiteral("<no statusLabel>");
}

QPushButton *windowButton(const MainWindow &window, const QString &objectName)
{
    return window.findChild<QPushButton *>(objectName);
}

QString shownControls(const MainWindow &window)
{
    QStringList words;
    // A hidden Retry is disabled only after a final failure; the tests of those check it themselves.
    words << buttonWord(window, QStringLiteral("launchButton"), QStringLiteral("Launch"), true)
          << buttonWord(window, QStringLiteral("downloadButton"), QStringLiteral("Retry"), false);

    int upgradeShown = 0;
    for (const char *name : {"upgradeLabel", "upgradeButton", "rememberUpgradeButton"}) {
        const QWidget *widget = window.findChild<QWidget *>(QLatin1String(name));
        upgradeShown += widget && !widget->isHidden() ? 1 : 0;
    }
    // All three upgrade widgets shown gives "Upgrade", and one or two gives "Upgrade(partly)".
    if (upgradeShown == 3)
        words << QStringLiteral("Upgrade");
    else if (upgradeShown > 0)
        words << QStringLiteral("Upgrade(partly)");

    const QProgressBar *progress = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    if (!progress->isHidden())
        words << QStringLiteral("Progress");
    else if (progress->minimum() != 0 || progress->maximum() != 100 || progress->value() != 0)
        words << QStringLiteral("Progress(hidden-stale)");

    for (const char *name : {"label", "currentVersionValue", "label_2", "requiredVersionValue"}) {
        const QWidget *widget = window.findChild<QWidget *>(QLatin1String(name));
        // The version row is expected to be hidden, so a missing or visible widget is reported.
        if (!widget || !widget->isHidden())
            words << QStringLiteral("VersionRow(%1)").arg(QLatin1String(name));
    }
    const QPushButton *exitButton = windowButton(window, QStringLiteral("exitButton"));
    if (!exitButton || exitButton->isHidden() || !exitButton->isEnabled())
        words << QStringLiteral("Exit(unusable)");
    const QLabel *title = window.findChild<QLabel *>(QStringLiteral("titleLabel"));
    if (!title || title->text() != QLatin1String("KOVA Gateway"))
        words << QStringLiteral("Title(wrong)");

    // Drops the empty words that hidden buttons give, so no double spaces appear.
    words.removeAll(QString());
    return words.join(QLatin1Char(' '));
}

int runUntilQuit(const std::function<void()> &action)
{
    QTimer safety;
    safety.setSingleShot(true);
    // After 30 seconds the loop is ended with 1, so a run that never quits fails instead of
    // hanging.
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(30000);
    if (action)
        QTimer::singleShot(0, action);
    return QCoreApplication::exec();
}

int logLineCount()
{
    // Taken before an action, this count is the mark passed to logRecordsSince.
    return int(readLines(logFilePath()).size());
}

QStringList logRecordsSince(int mark)
{
    QStringList records;
    // "yyyy-MM-dd hh:mm:ss.zzz " comes first on every line.
    const QStringList lines = readLines(logFilePath()).mid(mark);
    for (const QString &line : lines)
        records << line.mid(24);
    return records;
}
