/*
 * Builds the launcher's main window in code. setupUi creates the widgets and layouts under one
 * central widget, and retranslateUi fills in their texts and accessibility names and descriptions.
 * The central widget holds a one-cell grid in which a background label and a content container
 * share cell (0, 0). The container stacks the title, status, download details, progress bar, two
 * version rows, a spacer, the upgrade notice and a row of buttons. Three local helpers give value
 * boxes, row captions and buttons shared sizing. retranslateUi dereferences the pointers that
 * setupUi assigns, so it must run after it; setupUi calls it itself before connecting slots by
 * name.
 */
#include "ui/mainwindowform.h"

#include "ui/accessibilityhints.h"
#include "ui/wrappinglabel.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Passed as the second argument of announceTextChanges, and only for downloadDetailsLabel; the
// status label's call leaves it out.
constexpr int downloadDetailsAnnouncementMs = 5000;

// Gives a rounded box, tinted with white at an alpha of 10 out of 255, with 5 px padding at the
// sides and none above or below. The leading tab and spaces inside the literal are whitespace to
// the style sheet parser.
const char valueBoxStyleSheet[] = "\t\t   border-radius: 4px;\n"
                                  "           background-color: rgba(255, 255, 255, 10);\n"
                                  "           padding-left: 5px;\n"
                                  "           padding-right: 5px;\n"
                                  "padding-top: 0px;\n"
                                  "padding-bottom: 0px;";

// Creates a label for a version value. Its height is fixed so a row does not grow vertically, and
// its width is at least 30 px. The parent owns it, and the caller still has to add it to a layout.
QLabel *makeValueBox(QWidget *parent, const char *objectName)
{
    auto *value = new QLabel(parent);
    value->setObjectName(objectName);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(value->sizePolicy().hasHeightForWidth());
    value->setSizePolicy(policy);
    value->setMinimumSize(QSize(30, 0));
    value->setStyleSheet(QString::fromLatin1(valueBoxStyleSheet));
    value->setMargin(0);
    return value;
}

// Gives each row caption a 120 px minimum width, so the two version rows' value boxes start at the
// same x unless a caption needs more room.
QLabel *makeRowLabel(QWidget *parent, const char *objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setMinimumSize(QSize(120, 0));
    label->setMargin(0);
    return label;
}

// The object name set here is what connectSlotsByName in setupUi matches against window slots
// named on_<objectName>_<signal>.
QPushButton *makeButton(QWidget *parent, const char *objectName)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    // Return and Enter press the focused button, as they do in a dialog.
    button->setAutoDefault(true);
    return button;
}

} // namespace

namespace Ui {

// Each call creates a new widget tree and overwrites each member pointer, so it is meant to run
// once per window, before anything reads those members.
void MainWindow::setupUi(QMainWindow *window)
{
    // Keeps a name the caller already gave the window; only an unnamed window is named MainWindow.
    if (window->objectName().isEmpty())
        window->setObjectName("MainWindow");
    // Sets only the starting size of 450 by 270; nothing here fixes the size.
    window->resize(450, 270);

    centralWidget = new QWidget(window);
    centralWidget->setObjectName("centralWidget");
    // The ID selector keeps the border on the central widget itself, so child widgets don't
    // inherit it. The top and left edges are dark grey, and the right and bottom edges stay black.
    centralWidget->setStyleSheet(QString::fromLatin1("#centralWidget {\n"
                                                     "  border: 1px solid black;\n"
                                                     "  border-top-color: rgb(44, 44, 44);\n"
                                                     "  border-left-color: rgb(44, 44, 44);\n"
                                                     "}"));
    gridLayout = new QGridLayout(centralWidget);
    // With no spacing and no margins, the single cell fills the central widget, so the background
    // and the content each cover it fully.
    gridLayout->setSpacing(0);
    gridLayout->setObjectName("gridLayout");
    gridLayout->setContentsMargins(0, 0, 0, 0);

    backgroundLabel = new QLabel(centralWidget);
    backgroundLabel->setObjectName("backgroundLabel");
    // Ignored in both directions, so whatever the background shows never feeds the window's size
    // hint; the label just takes the size of the cell.
    QSizePolicy ignored(QSizePolicy::Ignored, QSizePolicy::Ignored);
    ignored.setHorizontalStretch(0);
    ignored.setVerticalStretch(0);
    ignored.setHeightForWidth(backgroundLabel->sizePolicy().hasHeightForWidth());
    backgroundLabel->setSizePolicy(ignored);
    backgroundLabel->setMinimumSize(QSize(0, 0));
    // Anything the background label shows sits at its right edge, centred vertically.
    backgroundLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    markAsDecoration(backgroundLabel);
    gridLayout->addWidget(backgroundLabel, 0, 0, 1, 1);

    // Same cell, added second, so the content lies over the splash.
    contentContainer = new QWidget(centralWidget);
    contentContainer->setObjectName("contentContainer");
    // Leaves 10 px around the edge and between items, and the nested row layouts get the same
    // spacing between them.
    verticalLayout = new QVBoxLayout(contentContainer);
    verticalLayout->setSpacing(10);
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setContentsMargins(10, 10, 10, 10);

    titleLabel = new QLabel(contentContainer);
    titleLabel->setObjectName("titleLabel");
    // Only the family and the point size are set on this font, so its other attributes are taken
    // from the label's inherited font.
    QFont titleFont;
    titleFont.setFamilies({QString::fromLatin1("Roboto Light")});
    titleFont.setPointSize(16);
    titleLabel->setFont(titleFont);
    verticalLayout->addWidget(titleLabel);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    statusLabel = new WrappingLabel(contentContainer);
    statusLabel->setObjectName("statusLabel");
    QSizePolicy preferred(QSizePolicy::Preferred, QSizePolicy::Preferred);
    preferred.setHorizontalStretch(0);
    preferred.setVerticalStretch(0);
    preferred.setHeightForWidth(statusLabel->sizePolicy().hasHeightForWidth());
    statusLabel->setSizePolicy(preferred);
    // Word wrap with a Preferred policy lets long status or error text add lines rather than widen
    // the row.
    statusLabel->setWordWrap(true);
    statusLabel->setMargin(0);
    announceTextChanges(statusLabel);
    // Left-aligned so that a width limit keeps the text at the left edge.
    horizontalLayout_2->addWidget(statusLabel, 0, Qt::AlignLeft);
    verticalLayout->addLayout(horizontalLayout_2);

    downloadDetailsLabel = new WrappingLabel(contentContainer);
    downloadDetailsLabel->setObjectName("downloadDetailsLabel");
    downloadDetailsLabel->setWordWrap(true);
    // Its text changes many times a second; a screen reader hears it now and then.
    announceTextChanges(downloadDetailsLabel, downloadDetailsAnnouncementMs);
    verticalLayout->addWidget(downloadDetailsLabel, 0, Qt::AlignLeft);

    progressBar = new QProgressBar(contentContainer);
    progressBar->setObjectName("progressBar");
    // Starts at 0 in the bar's default range of 0 to 100.
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    verticalLayout->addWidget(progressBar);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    // First version row: a caption, its value box, then an expanding spacer that holds both at the
    // left.
    label = makeRowLabel(contentContainer, "label");
    horizontalLayout->addWidget(label);
    currentVersionValue = makeValueBox(contentContainer, "currentVersionValue");
    horizontalLayout->addWidget(currentVersionValue);
    // 40 by 20 is only the spacer's size hint; being Expanding horizontally, it takes up the
    // leftover width.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    verticalLayout->addLayout(horizontalLayout);

    // The second version row is built exactly like the first.
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName("horizontalLayout_3");
    label_2 = makeRowLabel(contentContainer, "label_2");
    horizontalLayout_3->addWidget(label_2);
    requiredVersionValue = makeValueBox(contentContainer, "requiredVersionValue");
    horizontalLayout_3->addWidget(requiredVersionValue);
    horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_3->addItem(horizontalSpacer_2);
    verticalLayout->addLayout(horizontalLayout_3);

    // Pushes the notice and the buttons to the bottom.
    verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout->addItem(verticalSpacer);

    upgradeLabel = new WrappingLabel(contentContainer);
    upgradeLabel->setObjectName("upgradeLabel");
    upgradeLabel->setWordWrap(true);
    verticalLayout->addWidget(upgradeLabel, 0, Qt::AlignLeft);

    // The launch, download, upgrade and remember buttons sit at the left, then a spacer, and the
    // exit button is alone at the right edge.
    buttonLayout = new QHBoxLayout();
    buttonLayout->setObjectName("buttonLayout");
    launchButton = makeButton(contentContainer, "launchButton");
    buttonLayout->addWidget(launchButton);
    downloadButton = makeButton(contentContainer, "downloadButton");
    buttonLayout->addWidget(downloadButton);
    upgradeButton = makeButton(contentContainer, "upgradeButton");
    buttonLayout->addWidget(upgradeButton);
    rememberUpgradeButton = makeButton(contentContainer, "rememberUpgradeButton");
    buttonLayout->addWidget(rememberUpgradeButton);
    horizontalSpacer_3 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    buttonLayout->addItem(horizontalSpacer_3);
    exitButton = makeButton(contentContainer, "exitButton");
    buttonLayout->addWidget(exitButton);
    verticalLayout->addLayout(buttonLayout);

    // Spans one row and one column, like backgroundLabel, so both get the same geometry.
    gridLayout->addWidget(contentContainer, 0, 0, 1, 1);

    // The window takes ownership of centralWidget and, through Qt parenthood, of each widget
    // created above.
    window->setCentralWidget(centralWidget);
    // Texts are set only once each pointer that retranslateUi uses has been assigned.
    retranslateUi(window);
    // Needs the object names set above, because it connects the window's slots by those names.
    QMetaObject::connectSlotsByName(window);
}

// Each text goes through QCoreApplication::translate in the MainWindow context. Calling this again
// also resets the status text, the version values and the upgrade notice to these starting texts,
// overwriting whatever the window was showing.
void MainWindow::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "KOVA Launcher", nullptr));
    // Cleared rather than translated, since the background label has no text of its own.
    backgroundLabel->setText(QString());
    titleLabel->setText(QCoreApplication::translate("MainWindow", "KOVA Launcher", nullptr));
    statusLabel->setText(QCoreApplication::translate("MainWindow", "Test string", nullptr));
    label->setText(QCoreApplication::translate("MainWindow", "Installed Version", nullptr));
    // The dash stands for a version that isn't known yet; requiredVersionValue starts the same
    // way.
    currentVersionValue->setText(QCoreApplication::translate("MainWindow", "-", nullptr));
    label_2->setText(QCoreApplication::translate("MainWindow", "Required Version", nullptr));
    requiredVersionValue->setText(QCoreApplication::translate("MainWindow", "-", nullptr));
    upgradeLabel->setText(QCoreApplication::translate("MainWindow", "Full KOVA is available.", nullptr));
    launchButton->setText(QCoreApplication::translate("MainWindow", "Launch", nullptr));
    downloadButton->setText(QCoreApplication::translate("MainWindow", "Download", nullptr));
    upgradeButton->setText(QCoreApplication::translate("MainWindow", "Upgrade", nullptr));
    rememberUpgradeButton->setText(QCoreApplication::translate("MainWindow", "Remember", nullptr));
    exitButton->setText(QCoreApplication::translate("MainWindow", "Exit", nullptr));

    // downloadDetailsLabel gets no visible text here, only this description.
    downloadDetailsLabel->setAccessibleDescription(QCoreApplication::translate("MainWindow", "How much of the download has arrived, how fast and how long it still takes", nullptr));
    statusLabel->setAccessibleDescription(QCoreApplication::translate("MainWindow", "What the launcher is doing or what went wrong", nullptr));
    // The bar shows no caption, so besides a description it is given an accessible name.
    progressBar->setAccessibleName(QCoreApplication::translate("MainWindow", "Progress", nullptr));
    progressBar->setAccessibleDescription(QCoreApplication::translate("MainWindow", "How far the current step has come", nullptr));
    launchButton->setAccessibleDescription(QCoreApplication::translate("MainWindow", "Starts KOVA and closes the launcher", nullptr));
    downloadButton->setAccessibleDescription(QCoreApplication::translate("MainWindow", "Checks for updates again from the start", nullptr));
    upgradeButton->setAccessibleDescription(QCoreApplication::translate("MainWindow", "Opens the page of the full edition of KOVA in your web browser", nullptr));
    rememberUpgradeButton->setAccessibleDescription(QCoreApplication::translate("MainWindow", "Hides this offer until a new major version of the full edition is out", nullptr));
    exitButton->setAccessibleDescription(QCoreApplication::translate("MainWindow", "Closes the launcher", nullptr));
}

} // namespace Ui
