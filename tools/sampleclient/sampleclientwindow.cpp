/*
 * Builds the window as one vertical column: a larger title, the version, the working directory,
 * the argument list, then a stretch that pushes the Close button to the bottom right.
 */
#include "sampleclientwindow.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *addLabel(QVBoxLayout *layout, const QString &objectName, const QString &text)
{
    // Made without a parent; addWidget reparents it to the layout's widget, which then owns and
    // deletes it.
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}

} // namespace

SampleClientWindow::SampleClientWindow(const QString &version, const QStringList &arguments,
                                       const QString &workingDirectory)
{
    setWindowTitle(QStringLiteral("KOVA Sample Client"));
    auto *layout = new QVBoxLayout(this);

    QLabel *title = addLabel(layout, QStringLiteral("titleLabel"), QStringLiteral("KOVA sample client"));
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    title->setFont(titleFont);
    addLabel(layout, QStringLiteral("versionLabel"), QStringLiteral("Version: %1").arg(version));
    addLabel(layout, QStringLiteral("workingDirectoryLabel"),
             QStringLiteral("Working directory: %1").arg(workingDirectory));

    QStringList quoted;
    for (const QString &argument : arguments)
        quoted << QStringLiteral("\u201c%1\u201d").arg(argument);
    addLabel(layout, QStringLiteral("argumentsLabel"),
             arguments.isEmpty() ? QStringLiteral("Arguments: none")
                                 : QStringLiteral("Arguments (%1):\n%2").arg(arguments.size()).arg(quoted.join('\n')));
    layout->addStretch();

    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    // Closing the only window ends app.exec(), since Qt by default quits when the last window
    // closes.
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(480, 260);
}
