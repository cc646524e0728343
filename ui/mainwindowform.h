#pragma once

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

namespace Ui {

// The launcher's form, built in code in the shape a designer file would give.
// Widgets and layouts belong to the window through Qt parenthood, spacers to their layouts.
class MainWindow
{
public:
    QWidget *centralWidget;
    QGridLayout *gridLayout;
    QLabel *backgroundLabel;
    QWidget *contentContainer;
    QVBoxLayout *verticalLayout;
    QLabel *titleLabel;
    QHBoxLayout *horizontalLayout_2;
    QLabel *statusLabel;
    QLabel *downloadDetailsLabel;
    QProgressBar *progressBar;
    QHBoxLayout *horizontalLayout;
    QLabel *label;
    QLabel *currentVersionValue;
    QSpacerItem *horizontalSpacer;
    QHBoxLayout *horizontalLayout_3;
    QLabel *label_2;
    QLabel *requiredVersionValue;
    QSpacerItem *horizontalSpacer_2;
    QSpacerItem *verticalSpacer;
    QLabel *upgradeLabel;
    QHBoxLayout *buttonLayout;
    QPushButton *launchButton;
    QPushButton *downloadButton;
    QPushButton *upgradeButton;
    QPushButton *rememberUpgradeButton;
    QSpacerItem *horizontalSpacer_3;
    QPushButton *exitButton;

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};

} // namespace Ui
