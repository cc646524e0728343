#include "ui/accessibilityhints.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>

namespace {

const char decorationProperty[] = "kovaDecoration";
const char announcedProperty[] = "kovaAnnounced";

bool isDecoration(const QObject *object)
{
    return object && object->property(decorationProperty).toBool();
}

// The parent of a decoration lists its other children only, so a screen reader never meets an
// unnamed graphic.
class DecorationHidingParent : public QAccessibleWidget
{
public:
    explicit DecorationHidingParent(QWidget *widget)
        : QAccessibleWidget(widget)
    {
    }

    int childCount() const override { return int(readableChildren().size()); }
    QAccessibleInterface *child(int index) const override { return readableChildren().value(index); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return int(readableChildren().indexOf(const_cast<QAccessibleInterface *>(child)));
    }

private:
    QList<QAccessibleInterface *> readableChildren() const
    {
        QList<QAccessibleInterface *> children;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface *child = QAccessibleWidget::child(i);
            if (child && !isDecoration(child->object()))
                children << child;
        }
        return children;
    }
};

// Named by its text, like any label; the role is what makes a screen reader speak it unasked.
class AnnouncedLabel : public QAccessibleWidget
{
public:
    explicit AnnouncedLabel(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return spokenText(static_cast<const QLabel *>(widget())->text());
        return QAccessibleWidget::text(kind);
    }
};

// Screen readers speak a notification when it appears. QLabel reports a new text only as a
// name change, which they ignore away from the focus, so a new text is made to appear anew.
// It is noticed when painted: the texts are set from many places, and QLabel tells no one.
class TextAnnouncer : public QObject
{
public:
    TextAnnouncer(QLabel *label, int minimumIntervalMs)
        : QObject(label),
          label(label),
          minimumIntervalMs(minimumIntervalMs)
    {
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            // Qt announces a widget that is shown by itself.
            announced = label->text();
            sinceAnnounced.start();
        } else if (event->type() == QEvent::Paint && label->text() != announced && mayAnnounce()) {
            announced = label->text();
            if (!announced.isEmpty()) {
                QAccessibleEvent appeared(label, QAccessible::ObjectShow);
                QAccessible::updateAccessibility(&appeared);
                sinceAnnounced.start();
            }
        }
        return false;
    }

private:
    bool mayAnnounce() const
    {
        return minimumIntervalMs <= 0 || !sinceAnnounced.isValid() || sinceAnnounced.elapsed() >= minimumIntervalMs;
    }

    QLabel *label;
    const int minimumIntervalMs;
    QString announced;
    QElapsedTimer sinceAnnounced;
};

QAccessibleInterface *hintedInterface(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (widget->property(announcedProperty).toBool())
        return new AnnouncedLabel(widget);
    for (const QObject *child : widget->children()) {
        if (isDecoration(child))
            return new DecorationHidingParent(widget);
    }
    return nullptr;
}

void installHintedInterfaces()
{
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(hintedInterface);
    installed = true;
}

} // namespace

void markAsDecoration(QWidget *widget)
{
    installHintedInterfaces();
    widget->setProperty(decorationProperty, true);
}

void announceTextChanges(QLabel *label, int minimumIntervalMs)
{
    installHintedInterfaces();
    label->setProperty(announcedProperty, true);
    label->installEventFilter(new TextAnnouncer(label, minimumIntervalMs));
}

QString spokenText(const QString &text)
{
    static const QRegularExpression digest(QStringLiteral("\\b([0-9A-Fa-f]{8})[0-9A-Fa-f]{48}([0-9A-Fa-f]{8})\\b"));
    QString spoken = text;
    return spoken.replace(digest, QStringLiteral("\\1\u2026\\2"));
}
