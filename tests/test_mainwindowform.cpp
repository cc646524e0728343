/*
 * Tests the launcher's main window at two levels: the bare designer form built by setupUi on a
 * plain QMainWindow, and the full MainWindow built from settings whose trial edition makes each
 * run stop at once with an edition error. The form tests pin object names, layout order, texts,
 * style sheets and sizes. The window tests show the window, drive it through showReady,
 * showFailure, updateDownloadDetails and startSequence, and then measure geometry, focus, keyboard
 * activation and accessibility text. One IsolatedHome is created in initTestCase and lives for the
 * whole run. Geometry checks call settle first so that posted layout work has been applied.
 */
#include "support/testenvironment.h"
#include "support/windowprobe.h"
#include "ui/mainwindow.h"
#include "ui/mainwindowform.h"

#include <QAccessible>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// An edition without a product ends the run before any request, so nothing leaves the process.
LauncherSettings offlineSettings()
{
    // Starts from the compiled-in settings and changes only the edition, so every other value
    // stays as built.
    LauncherSettings settings = LauncherSettings::compiledIn();
    settings.buildEdition = QStringLiteral("trial");
    return settings;
}

// Lists one level of a layout: widgets and nested layouts give their objectName, and spacers give
// "spacer WxH" from their size hint, so a 20 by 40 spacer reads "spacer 20x40". Items of any other
// kind add nothing, which makes the list shorter than count().
QStringList namesOf(QLayout *layout)
{
    QStringList names;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget())
            names << item->widget()->objectName();
        else if (item->layout())
            names << item->layout()->objectName();
        else if (QSpacerItem *spacer = item->spacerItem())
            names << QStringLiteral("spacer %1x%2").arg(spacer->sizeHint().width()).arg(spacer->sizeHint().height());
    }
    return names;
}

// The longest texts the program shows, with digests, addresses and paths that cannot break at a space.
const QString digestExpected = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
// Each digest is a run of 64 hex characters, the length the spoken-failure test shortens to its
// first and last eight.
const QString digestReceived = QStringLiteral("60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752");
const QString dataRoot = QStringLiteral("/home/user-with-a-rather-long-name/.local/share/Kova Engine");

// Lets posted layout requests and the resizes they cause take effect.
void settle()
{
    // Runs several passes because events handled in one pass can post more. Three is a fixed
    // count, not a wait until the queue is empty.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Left edge of the splash image, in window coordinates.
int splashLeft(const MainWindow &window)
{
    const QLabel *splash = window.findChild<QLabel *>("backgroundLabel");
    // The splash label is right-aligned, so the image starts at window width minus image width.
    // For the window as built, 450 wide with a square 270 px splash, this gives x 180, and the
    // text column must end left of it.
    return window.width() - qRound(splash->pixmap().deviceIndependentSize().width());
}

QRect geometryInWindow(const MainWindow &window, const QWidget *widget)
{
    // Maps the widget's top-left corner into window coordinates and keeps its own size, so
    // rectangles from different nested layouts can be compared directly.
    return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
}

void showActive(MainWindow &window)
{
    window.show();
    window.activateWindow();
    // Waits for an active window, not just an exposed one, because QApplication::focusWidget is
    // null while no window of the application is active.
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

void collectTree(QAccessibleInterface *node, QList<QAccessibleInterface *> &all)
{
    // Pre-order depth-first walk: each node is listed before its children.
    all << node;
    for (int i = 0; i < node->childCount(); ++i)
        collectTree(node->child(i), all);
}

} // namespace

// Each test that has a matching _data slot runs once per row added there. The form tests use a
// plain QMainWindow, and the others build a MainWindow for each row.
class TestMainWindowForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testWidgetTree();
    void testDesignerTexts_data();
    void testDesignerTexts();
    void testStyleAndSizing();
    void testWindowAsConstructed();
    void testDrag_data();
    void testDrag();
    void testSplashFollowsHeight_data();
    void testSplashFollowsHeight();
    void testLongMessagesStayReadable_data();
    void testLongMessagesStayReadable();
    void testUpgradeNoticeStaysInTextColumn();
    void testFocusAndReturn_data();
    void testFocusAndReturn();
    void testAccessibleNames_data();
    void testAccessibleNames();
    void testAccessibleTree();
    void testDownloadDetailsLayout();
    void testFailureSpoken_data();
    void testFailureSpoken();
    void testRetryFocusSkipsExit();

private:
    // Created once in initTestCase and kept until the test object is destroyed;
    // testRetryFocusSkipsExit builds a missing path from it.
    std::unique_ptr<IsolatedHome> home;
};

void TestMainWindowForm::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
}

void TestMainWindowForm::testWidgetTree()
{
    // A plain QMainWindow gets only what setupUi builds, without the texts the MainWindow
    // constructor puts in place (compare testWindowAsConstructed).
    QMainWindow window;
    Ui::MainWindow form;
    form.setupUi(&window);

    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.centralWidget(), form.centralWidget);
    QCOMPARE(form.centralWidget->objectName(), QStringLiteral("centralWidget"));
    QCOMPARE(form.centralWidget->layout(), form.gridLayout);

    // The content lies over the splash: same cell, added second.
    QCOMPARE(form.gridLayout->count(), 2);
    QCOMPARE(form.gridLayout->itemAt(0)->widget(), form.backgroundLabel);
    QCOMPARE(form.gridLayout->itemAt(1)->widget(), form.contentContainer);
    for (int i = 0; i < 2; ++i) {
        int row, column, rowSpan, columnSpan;
        form.gridLayout->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        // Compares all four values as one list, so a failure message shows row, column and both
        // spans together.
        QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({0, 0, 1, 1}));
    }

    QCOMPARE(form.contentContainer->layout(), form.verticalLayout);
    // The order is checked exactly, including where the vertical spacer sits between the version
    // rows and the upgrade label.
    QCOMPARE(namesOf(form.verticalLayout),
             QStringList({"titleLabel", "horizontalLayout_2", "downloadDetailsLabel", "progressBar", "horizontalLayout",
                          "horizontalLayout_3", "spacer 20x40", "upgradeLabel", "buttonLayout"}));
    QCOMPARE(namesOf(form.horizontalLayout_2), QStringList({"statusLabel"}));
    QCOMPARE(namesOf(form.horizontalLayout), QStringList({"label", "currentVersionValue", "spacer 40x20"}));
    QCOMPARE(namesOf(form.horizontalLayout_3), QStringList({"label_2", "requiredVersionValue", "spacer 40x20"}));
    QCOMPARE(namesOf(form.buttonLayout), QStringList({"launchButton", "downloadButton", "upgradeButton",
                                                      "rememberUpgradeButton", "spacer 40x20", "exitButton"}));
    // titleLabel sits directly in the vertical layout and exitButton sits in a nested one. Both
    // still have contentContainer as parent, because layouts place widgets but do not become their
    // parents.
    for (QWidget *child : {static_cast<QWidget *>(form.titleLabel), static_cast<QWidget *>(form.exitButton)})
        QCOMPARE(child->parentWidget(), form.contentContainer);
}

void TestMainWindowForm::testDesignerTexts_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("text");

    // The form gives the splash label no text. Its image is checked on the full MainWindow in
    // testSplashFollowsHeight.
    QTest::newRow("backgroundLabel") << "backgroundLabel" << "";
    QTest::newRow("titleLabel") << "titleLabel" << "KOVA Launcher";
    QTest::newRow("statusLabel") << "statusLabel" << "Test string";
    QTest::newRow("label") << "label" << "Installed Version";
    QTest::newRow("currentVersionValue") << "currentVersionValue" << "-";
    QTest::newRow("label_2") << "label_2" << "Required Version";
    QTest::newRow("requiredVersionValue") << "requiredVersionValue" << "-";
    QTest::newRow("upgradeLabel") << "upgradeLabel" << "Full KOVA is available.";
    QTest::newRow("launchButton") << "launchButton" << "Launch";
    QTest::newRow("downloadButton") << "downloadButton" << "Download";
    QTest::newRow("upgradeButton") << "upgradeButton" << "Upgrade";
    QTest::newRow("rememberUpgradeButton") << "rememberUpgradeButton" << "Remember";
    QTest::newRow("exitButton") << "exitButton" << "Exit";
}

void TestMainWindowForm::testDesignerTexts()
{
    QFETCH(QString, objectName);
    QFETCH(QString, text);

    QMainWindow window;
    Ui::MainWindow form;
    form.setupUi(&window);

    QCOMPARE(window.windowTitle(), QStringLiteral("KOVA Launcher"));
    QWidget *widget = window.findChild<QWidget *>(objectName);
    QVERIFY(widget);
    // Rows name only labels and buttons, so the QPushButton branch covers every row that is not a
    // QLabel.
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else
        QCOMPARE(qobject_cast<QPushButton *>(widget)->text(), text);
}

void TestMainWindowForm::testStyleAndSizing()
{
    QMainWindow window;
    Ui::MainWindow form;
    form.setupUi(&window);

    // The same 450 by 270 size is asserted later to survive failures, Retry and the ready phase.
    QCOMPARE(window.size(), QSize(450, 270));
    QCOMPARE(form.centralWidget->styleSheet(),
             QStringLiteral("#centralWidget {\n  border: 1px solid black;\n  border-top-color: rgb(44, 44, 44);\n"
                            "  border-left-color: rgb(44, 44, 44);\n}"));
    // Compared character for character, with the tabs and the uneven indentation exactly as the
    // form stores them.
    const QString valueBox = QStringLiteral("\t\t   border-radius: 4px;\n"
                                            "           background-color: rgba(255, 255, 255, 10);\n"
                                            "           padding-left: 5px;\n           padding-right: 5px;\n"
                                            "padding-top: 0px;\npadding-bottom: 0px;");
    for (QLabel *value : {form.currentVersionValue, form.requiredVersionValue}) {
        QCOMPARE(value->styleSheet(), valueBox);
        QCOMPARE(value->minimumSize(), QSize(30, 0));
        // Preferred horizontally with a 30 px minimum, so a short value such as "-" still gets a
        // box of usable width.
        QCOMPARE(value->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(value->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
    // Both captions share the 120 px minimum width.
    QCOMPARE(form.label->minimumSize(), QSize(120, 0));
    QCOMPARE(form.label_2->minimumSize(), QSize(120, 0));

    // No spacing or margins in the outer grid, so the splash and the content container both fill
    // the whole central widget.
    QCOMPARE(form.gridLayout->spacing(), 0);
    QCOMPARE(form.gridLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(form.verticalLayout->spacing(), 10);
    // These 10 px margins are why the window tests expect text to start at x 10.
    QCOMPARE(form.verticalLayout->contentsMargins(), QMargins(10, 10, 10, 10));

    // Ignored in both directions: the label's size comes from the grid cell, not from its pixmap,
    // so a large image cannot grow the window.
    QCOMPARE(form.backgroundLabel->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(form.backgroundLabel->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(form.backgroundLabel->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(form.titleLabel->font().families(), QStringList{QStringLiteral("Roboto Light")});
    QCOMPARE(form.titleLabel->font().pointSize(), 16);
    QVERIFY(form.statusLabel->wordWrap());
    QVERIFY(form.upgradeLabel->wordWrap());
    QVERIFY(!form.progressBar->isTextVisible());
    QCOMPARE(form.progressBar->value(), 0);
    QCOMPARE(form.progressBar->maximum(), 100);
    QVERIFY(window.styleSheet().isEmpty());
}

void TestMainWindowForm::testWindowAsConstructed()
{
    MainWindow window(offlineSettings());

    // No frame and so no title bar, which is why testDrag moves the window by dragging its
    // content.
    QCOMPARE(window.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    QCOMPARE(window.size(), QSize(450, 270));
    QCOMPARE(window.windowTitle(), QStringLiteral("KOVA Launcher"));
    // The constructor replaces the designer texts checked in testDesignerTexts, and the download
    // button reads Retry.
    QCOMPARE(window.findChild<QLabel *>("titleLabel")->text(), QStringLiteral("KOVA Gateway"));
    QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Gateway Version"));
    QCOMPARE(window.findChild<QLabel *>("label_2")->text(), QStringLiteral("Client Version"));
    QCOMPARE(window.findChild<QLabel *>("currentVersionValue")->text(), QStringLiteral("2026.7.24"));
    QCOMPARE(window.findChild<QPushButton *>("downloadButton")->text(), QStringLiteral("Retry"));
}

void TestMainWindowForm::testDrag_data()
{
    QTest::addColumn<QString>("pressedOn");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("moves");

    // Only a left-button drag that starts on a label moves the window. A right-button drag or a
    // press on a button leaves it in place.
    QTest::newRow("left drag on the title") << "titleLabel" << Qt::LeftButton << true;
    QTest::newRow("left drag on the status line") << "statusLabel" << Qt::LeftButton << true;
    QTest::newRow("right drag on the title") << "titleLabel" << Qt::RightButton << false;
    QTest::newRow("left drag on a button") << "exitButton" << Qt::LeftButton << false;
}

void TestMainWindowForm::testDrag()
{
    QFETCH(QString, pressedOn);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, moves);

    MainWindow window(offlineSettings());
    // Places the window first, so the expected position is taken from a known starting point.
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint before = window.pos();

    QWidget *grip = window.findChild<QWidget *>(pressedOn);
    QVERIFY(grip);
    const QPoint start(5, 5);
    // Presses at (5, 5) inside the grip and moves by (20, 30) with no release, so the move has to
    // happen while the button is still held.
    QTest::mousePress(grip, button, Qt::NoModifier, start);
    QTest::mouseMove(grip, start + QPoint(20, 30));

    // A moving row expects the window to shift by exactly the pointer delta: from (100, 100) it
    // would go to (120, 130), with the start taken from pos() rather than assumed.
    QCOMPARE(window.pos(), moves ? before + QPoint(20, 30) : before);
}

void TestMainWindowForm::testSplashFollowsHeight_data()
{
    QTest::addColumn<QSize>("windowSize");

    // The as-built height and a taller one, to show that the image follows the height rather than
    // staying at its first size.
    QTest::newRow("as built") << QSize(450, 270);
    QTest::newRow("taller") << QSize(450, 400);
}

void TestMainWindowForm::testSplashFollowsHeight()
{
    QFETCH(QSize, windowSize);

    MainWindow window(offlineSettings());
    window.show();
    // Resizes after show. QTRY_COMPARE then waits, because the window system may apply the new
    // size later.
    window.resize(windowSize);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.size(), windowSize);

    const QLabel *splash = window.findChild<QLabel *>("backgroundLabel");
    const QPixmap pixmap = splash->pixmap();
    // The image is a square with the window height as its side: 270 gives 270 by 270, and 400
    // gives 400 by 400.
    QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(windowSize.height(), windowSize.height()));
    // Drawn in device pixels on a high-density screen, so nothing scales it up again.
    QCOMPARE(pixmap.devicePixelRatio(), window.devicePixelRatio());
    // The physical height is the logical height times the ratio, so 270 at ratio 2 is 540 device
    // pixels.
    QCOMPARE(pixmap.height(), qRound(windowSize.height() * window.devicePixelRatio()));
    // Anchored to the right edge.
    QCOMPARE(splash->alignment() & Qt::AlignRight, Qt::AlignRight);
}

void TestMainWindowForm::testLongMessagesStayReadable_data()
{
    QTest::addColumn<QString>("message");

    // Every row has a run that cannot break at a space (two digests, an address or a path) and
    // must still fit inside the text column.
    QTest::newRow("checksum mismatch")
        << QStringLiteral("KOVA client zip checksum mismatch. Expected %1, received %2.").arg(digestExpected, digestReceived);
    QTest::newRow("address in a network error")
        << QStringLiteral("Unable to download release data: Error transferring "
                          "https://releases.kova-engine.example/releases/clients/kova-demo/2026.7.24/"
                          "kova-demo_2026.7.24.zip?product=kova-demo - server replied: Service Unavailable");
    QTest::newRow("path of the client")
        << QStringLiteral("Unable to launch KOVA executable: %1/clients/kova-demo/2026.7.24/bin/kova-client").arg(dataRoot);
    QTest::newRow("state file that cannot be written")
        << QStringLiteral("Unable to write gateway state '%1/gateway-state.json': Is a directory").arg(dataRoot);
    QTest::newRow("network error with the installed client offered")
        << QStringLiteral("Unable to download release data: Error transferring "
                          "https://releases.kova-engine.example/releases/manifests/gateway-demo.json?edition=demo"
                          " - server replied: Service Unavailable\nKOVA 2026.7.24 is installed and can be launched.");
}

void TestMainWindowForm::testLongMessagesStayReadable()
{
    QFETCH(QString, message);

    MainWindow window(offlineSettings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The second argument true offers Retry, which the click further down uses.
    window.showFailure(message, true);
    settle();

    const QLabel *status = window.findChild<QLabel *>("statusLabel");
    const QRect text = geometryInWindow(window, status);
    QCOMPARE(window.size(), QSize(450, 270));
    // With the as-built window and the splash starting at x 180, the status text must end at x 179
    // or less.
    QVERIFY2(text.right() < splashLeft(window), qPrintable(QStringLiteral("status ends at x %1").arg(text.right())));
    QCOMPARE(text.left(), 10);
    // Every line is on screen, above the button row.
    QVERIFY2(status->height() >= status->heightForWidth(status->width()),
             qPrintable(QStringLiteral("%1 px high, the text needs %2").arg(status->height()).arg(status->heightForWidth(status->width()))));
    // The bottom of the status label must be above the top of the button row, so no wrapped line
    // is hidden behind the buttons.
    QVERIFY(text.bottom() < geometryInWindow(window, windowButton(window, "downloadButton")).top());

    // Retry and the phases after it keep the size (here the build constants end the run at once).
    windowButton(window, "downloadButton")->click();
    // Retry starts a new run, and the trial edition ends it at once with this text, so the size is
    // checked in another failure phase.
    QCOMPARE(statusText(window), QStringLiteral("Invalid Gateway edition: trial"));
    settle();
    QCOMPARE(window.size(), QSize(450, 270));
    // The ready phase must keep the window size as well.
    window.showReady();
    settle();
    QCOMPARE(window.size(), QSize(450, 270));
}

void TestMainWindowForm::testUpgradeNoticeStaysInTextColumn()
{
    MainWindow window(offlineSettings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showReady();
    // The offer itself needs a Gateway manifest; its layout does not.
    QLabel *notice = window.findChild<QLabel *>("upgradeLabel");
    // Shown and filled by hand. The appended digest is an unbreakable run that must stay inside
    // the column without growing the window.
    notice->show();
    notice->setText(QStringLiteral("Full KOVA is available. ") + digestExpected);
    settle();

    const QRect text = geometryInWindow(window, notice);
    QCOMPARE(window.size(), QSize(450, 270));
    QCOMPARE(text.left(), 10);
    QVERIFY2(text.right() < splashLeft(window), qPrintable(QStringLiteral("notice ends at x %1").arg(text.right())));
    // The label must be at least as tall as its text needs at its current width, so no wrapped
    // line is cut off.
    QVERIFY(notice->height() >= notice->heightForWidth(notice->width()));
}

void TestMainWindowForm::testFocusAndReturn_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focused");

    // Return and Enter both count as activation. The final failure row checks only Return, and
    // pressing it closes the window.
    QTest::newRow("ready, Return") << "ready" << int(Qt::Key_Return) << "launchButton";
    QTest::newRow("ready, Enter") << "ready" << int(Qt::Key_Enter) << "launchButton";
    QTest::newRow("failed with Retry, Return") << "retry" << int(Qt::Key_Return) << "downloadButton";
    QTest::newRow("failed with Retry, Enter") << "retry" << int(Qt::Key_Enter) << "downloadButton";
    QTest::newRow("failed for good, Return") << "final" << int(Qt::Key_Return) << "exitButton";
}

void TestMainWindowForm::testFocusAndReturn()
{
    QFETCH(QString, phase);
    QFETCH(int, key);
    QFETCH(QString, focused);

    MainWindow window(offlineSettings());
    showActive(window);
    // Any phase other than "ready" is a failure, and only "retry" offers Retry, so "final" is a
    // failure without it.
    if (phase == QLatin1String("ready"))
        window.showReady();
    else
        window.showFailure(QStringLiteral("Release service returned HTTP 503."), phase == QLatin1String("retry"));

    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QCOMPARE(focus->objectName(), focused);
    // Given as a keyboard change, so the style draws the focus ring at once.
    QVERIFY(window.testAttribute(Qt::WA_KeyboardFocusChange));

    // The cast assumes the focused widget is a button, which holds for every row's expected object
    // name.
    QSignalSpy pressed(qobject_cast<QPushButton *>(focus), &QPushButton::clicked);
    QTest::keyClick(focus, Qt::Key(key));
    // One key press must give exactly one click, neither none nor two.
    QCOMPARE(pressed.count(), 1);
    if (phase == QLatin1String("retry"))
        QCOMPARE(statusText(window), QStringLiteral("Invalid Gateway edition: trial"));
    if (phase == QLatin1String("final"))
        QVERIFY(!window.isVisible());
}

void TestMainWindowForm::testAccessibleNames_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("describedAs");

    // The status line's name is whatever it currently shows. Constructing the window already ran
    // the trial edition to its edition error.
    QTest::newRow("Launch") << "launchButton" << "Launch" << "Starts KOVA and closes the launcher";
    QTest::newRow("Retry") << "downloadButton" << "Retry" << "Checks for updates again from the start";
    QTest::newRow("Upgrade") << "upgradeButton" << "Upgrade" << "Opens the page of the full edition of KOVA in your web browser";
    QTest::newRow("Remember") << "rememberUpgradeButton" << "Remember"
                              << "Hides this offer until a new major version of the full edition is out";
    QTest::newRow("Exit") << "exitButton" << "Exit" << "Closes the launcher";
    QTest::newRow("progress bar") << "progressBar" << "Progress" << "How far the current step has come";
    QTest::newRow("status line") << "statusLabel" << "Invalid Gateway edition: trial"
                                 << "What the launcher is doing or what went wrong";
}

void TestMainWindowForm::testAccessibleNames()
{
    QFETCH(QString, objectName);
    QFETCH(QString, name);
    QFETCH(QString, describedAs);

    MainWindow window(offlineSettings());
    QWidget *widget = window.findChild<QWidget *>(objectName);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->text(QAccessible::Description), describedAs);
    // The window's own accessible name matches its title.
    QCOMPARE(QAccessible::queryAccessibleInterface(&window)->text(QAccessible::Name), QStringLiteral("KOVA Launcher"));
}

void TestMainWindowForm::testAccessibleTree()
{
    MainWindow window(offlineSettings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QList<QAccessibleInterface *> all;
    // The interfaces come from QAccessible's cache and stay owned by it, so the walk deletes none
    // of them.
    collectTree(QAccessible::queryAccessibleInterface(&window), all);

    QStringList roles;
    for (QAccessibleInterface *node : std::as_const(all)) {
        // The splash is decoration: nothing a screen reader can reach shows it.
        QVERIFY(node->object() != window.findChild<QLabel *>("backgroundLabel"));
        // No node anywhere in the tree may use the Graphic role, not only the splash.
        QVERIFY(node->role() != QAccessible::Graphic);
        if (node->object() == window.findChild<QLabel *>("statusLabel"))
            roles << QStringLiteral("status: %1").arg(node->role() == QAccessible::Notification ? "notification" : "other");
    }
    // The status label must appear in the tree exactly once, with the Notification role.
    QCOMPARE(roles, QStringList(QStringLiteral("status: notification")));

    QProgressBar *progress = window.findChild<QProgressBar *>("progressBar");
    QAccessibleValueInterface *value = QAccessible::queryAccessibleInterface(progress)->valueInterface();
    QVERIFY(value);
    // The value interface must show the new value at once, against the maximum of 100 set in the
    // form.
    progress->setValue(40);
    QCOMPARE(value->currentValue().toInt(), 40);
    QCOMPARE(value->maximumValue().toInt(), 100);
}

void TestMainWindowForm::testDownloadDetailsLayout()
{
    MainWindow window(offlineSettings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLabel *status = window.findChild<QLabel *>("statusLabel");
    QLabel *details = window.findChild<QLabel *>("downloadDetailsLabel");
    QProgressBar *progress = window.findChild<QProgressBar *>("progressBar");
    // The details line starts hidden and appears only when download progress is reported.
    QVERIFY(details->isHidden());
    status->setText(QStringLiteral("Downloading KOVA..."));
    progress->show();
    // Byte counts use decimal units: 412,300,000 bytes is 412.3 MB, shown as 412, and
    // 2,100,000,000 bytes is 2.1 GB.
    window.updateDownloadDetails(412300000, 2100000000);
    QVERIFY(!details->isHidden());
    QCOMPARE(details->text(), QStringLiteral("412 MB of 2.1 GB"));
    // The longest line it shows, as it wraps in the text column.
    details->setText(QStringLiteral("1000 MB of 1000 GB \u00b7 1000 kB/s \u00b7 277 h 46 min left"));
    settle();

    QCOMPARE(window.size(), QSize(450, 270));
    const QRect line = geometryInWindow(window, details);
    QCOMPARE(line.left(), 10);
    QVERIFY2(line.right() < splashLeft(window), qPrintable(QStringLiteral("details end at x %1").arg(line.right())));
    QVERIFY(details->height() >= details->heightForWidth(details->width()));
    // The details line sits between the status line and the progress bar, in the form's order.
    QVERIFY(line.top() > geometryInWindow(window, status).bottom());
    QVERIFY(line.bottom() < geometryInWindow(window, progress).top());

    // Any other phase hides it.
    window.showFailure(QStringLiteral("Release service returned HTTP 503."), true);
    QVERIFY(details->isHidden());
    // The text is cleared as well as hidden, so old figures cannot reappear with the next
    // download.
    QCOMPARE(details->text(), QString());
}

void TestMainWindowForm::testFailureSpoken_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("spoken");

    // Each 64-character digest is spoken as its first eight characters, an ellipsis and its last
    // eight, with the message around it unchanged.
    QTest::newRow("two digests")
        << QStringLiteral("KOVA client zip checksum mismatch. Expected %1, received %2.").arg(digestExpected, digestReceived)
        << true << QStringLiteral("KOVA client zip checksum mismatch. Expected 9f86d081\u2026b0f00a08, received 60303ae2\u20268c11c752.");
    // The case of the letters is kept in the shortened form.
    QTest::newRow("upper-case digest") << QStringLiteral("Digest %1 refused").arg(digestExpected.toUpper()) << true
                                       << QStringLiteral("Digest 9F86D081\u2026B0F00A08 refused");
    // A run of 65 hex digits is left whole, so only runs of exactly 64 are shortened.
    QTest::newRow("65 digits are no digest")
        << QStringLiteral("Key %1f").arg(digestExpected) << true << QStringLiteral("Key %1f").arg(digestExpected);
    // Without Retry the spoken text is the message itself.
    QTest::newRow("without Retry") << QStringLiteral("Gateway manifest contains invalid version data.") << false
                                   << QStringLiteral("Gateway manifest contains invalid version data.");
}

void TestMainWindowForm::testFailureSpoken()
{
    QFETCH(QString, message);
    QFETCH(bool, retry);
    QFETCH(QString, spoken);

    MainWindow window(offlineSettings());
    QPushButton *retryButton = windowButton(window, "downloadButton");
    const QString ownDescription = QStringLiteral("Checks for updates again from the start");
    window.showFailure(message, retry);

    // The visible text keeps the full message. Only the accessible name is shortened.
    QCOMPARE(statusText(window), message);
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(window.findChild<QLabel *>("statusLabel"));
    QCOMPARE(status->text(QAccessible::Name), spoken);
    // Focus lands on Retry at once; its description is what a screen reader says of the failure.
    QAccessibleInterface *retryAccessible = QAccessible::queryAccessibleInterface(retryButton);
    // With Retry offered, the button's description becomes the spoken failure. Without Retry it
    // keeps its own description.
    QCOMPARE(retryAccessible->text(QAccessible::Description), retry ? spoken : ownDescription);

    window.startSequence();
    // Starting a new run gives the button back its own description.
    QCOMPARE(retryAccessible->text(QAccessible::Description), ownDescription);
}

void TestMainWindowForm::testRetryFocusSkipsExit()
{
    // A release host that cannot be read: every run ends in a failure with Retry.
    LauncherSettings settings = LauncherSettings::compiledIn();
    // A path under the isolated home that does not exist. All other settings are compiled in,
    // including the edition.
    settings.gatewayManifestLocation = home->path() + QStringLiteral("/missing/gateway.json");
    MainWindow window(settings);
    showActive(window);
    QPushButton *retryButton = windowButton(window, "downloadButton");
    // Waits, because focus reaches Retry only when the run has come to its failure.
    QTRY_COMPARE(QApplication::focusWidget(), retryButton);

    QStringList focused;
    QObject watching; // ends the recording with the test, before the window goes
    // Records the name of each newly focused widget, and "none" when focus leaves every widget.
    connect(qApp, &QApplication::focusChanged, &watching,
            [&focused](QWidget *, QWidget *now) { focused << (now ? now->objectName() : QStringLiteral("none")); });
    QTest::keyClick(retryButton, Qt::Key_Return);
    QTRY_COMPARE(QApplication::focusWidget(), retryButton);
    // During the rerun, focus must never pass through Exit. The recorded sequence is printed if it
    // does.
    QVERIFY2(!focused.contains(QStringLiteral("exitButton")), qPrintable(focused.join(QLatin1Char(' '))));
    // The last focus change of the rerun must land on Retry again.
    QCOMPARE(focused.last(), QStringLiteral("downloadButton"));
}

// QTEST_MAIN builds a full QApplication, which the window, focus and accessibility checks need.
QTEST_MAIN(TestMainWindowForm)
#include "test_mainwindowform.moc"
