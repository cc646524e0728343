#include "support/testenvironment.h"
#include "ui/mainwindow.h"
#include "ui/mainwindowform.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// An edition without a product ends the run before any request, so nothing leaves the process.
LauncherSettings offlineSettings()
{
    LauncherSettings settings = LauncherSettings::compiledIn();
    settings.buildEdition = QStringLiteral("trial");
    return settings;
}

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

} // namespace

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

private:
    std::unique_ptr<IsolatedHome> home;
};

void TestMainWindowForm::initTestCase()
{
    home = std::make_unique<IsolatedHome>();
}

void TestMainWindowForm::testWidgetTree()
{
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
        QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({0, 0, 1, 1}));
    }

    QCOMPARE(form.contentContainer->layout(), form.verticalLayout);
    QCOMPARE(namesOf(form.verticalLayout),
             QStringList({"titleLabel", "horizontalLayout_2", "progressBar", "horizontalLayout", "horizontalLayout_3",
                          "spacer 20x40", "upgradeLabel", "buttonLayout"}));
    QCOMPARE(namesOf(form.horizontalLayout_2), QStringList({"statusLabel"}));
    QCOMPARE(namesOf(form.horizontalLayout), QStringList({"label", "currentVersionValue", "spacer 40x20"}));
    QCOMPARE(namesOf(form.horizontalLayout_3), QStringList({"label_2", "requiredVersionValue", "spacer 40x20"}));
    QCOMPARE(namesOf(form.buttonLayout), QStringList({"launchButton", "downloadButton", "upgradeButton",
                                                      "rememberUpgradeButton", "spacer 40x20", "exitButton"}));
    for (QWidget *child : {static_cast<QWidget *>(form.titleLabel), static_cast<QWidget *>(form.exitButton)})
        QCOMPARE(child->parentWidget(), form.contentContainer);
}

void TestMainWindowForm::testDesignerTexts_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("text");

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

    QCOMPARE(window.size(), QSize(450, 270));
    QCOMPARE(form.centralWidget->styleSheet(),
             QStringLiteral("#centralWidget {\n  border: 1px solid black;\n  border-top-color: rgb(44, 44, 44);\n"
                            "  border-left-color: rgb(44, 44, 44);\n}"));
    const QString valueBox = QStringLiteral("\t\t   border-radius: 4px;\n"
                                            "           background-color: rgba(255, 255, 255, 10);\n"
                                            "           padding-left: 5px;\n           padding-right: 5px;\n"
                                            "padding-top: 0px;\npadding-bottom: 0px;");
    for (QLabel *value : {form.currentVersionValue, form.requiredVersionValue}) {
        QCOMPARE(value->styleSheet(), valueBox);
        QCOMPARE(value->minimumSize(), QSize(30, 0));
        QCOMPARE(value->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(value->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
    QCOMPARE(form.label->minimumSize(), QSize(120, 0));
    QCOMPARE(form.label_2->minimumSize(), QSize(120, 0));

    QCOMPARE(form.gridLayout->spacing(), 0);
    QCOMPARE(form.gridLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(form.verticalLayout->spacing(), 10);
    QCOMPARE(form.verticalLayout->contentsMargins(), QMargins(10, 10, 10, 10));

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

    QCOMPARE(window.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    QCOMPARE(window.size(), QSize(450, 270));
    QCOMPARE(window.windowTitle(), QStringLiteral("KOVA Launcher"));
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
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint before = window.pos();

    QWidget *grip = window.findChild<QWidget *>(pressedOn);
    QVERIFY(grip);
    const QPoint start(5, 5);
    QTest::mousePress(grip, button, Qt::NoModifier, start);
    QTest::mouseMove(grip, start + QPoint(20, 30));

    QCOMPARE(window.pos(), moves ? before + QPoint(20, 30) : before);
}

void TestMainWindowForm::testSplashFollowsHeight_data()
{
    QTest::addColumn<QSize>("windowSize");

    QTest::newRow("as built") << QSize(450, 270);
    QTest::newRow("taller") << QSize(450, 400);
}

void TestMainWindowForm::testSplashFollowsHeight()
{
    QFETCH(QSize, windowSize);

    MainWindow window(offlineSettings());
    window.show();
    window.resize(windowSize);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.size(), windowSize);

    const QLabel *splash = window.findChild<QLabel *>("backgroundLabel");
    QCOMPARE(splash->pixmap().size(), QSize(windowSize.height(), windowSize.height()));
    // Anchored to the right edge.
    QCOMPARE(splash->alignment() & Qt::AlignRight, Qt::AlignRight);
}

QTEST_MAIN(TestMainWindowForm)
#include "test_mainwindowform.moc"
