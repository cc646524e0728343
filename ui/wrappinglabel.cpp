/*
 * Draws plain text wrapped at word boundaries, or inside a word that is wider than the line, and
 * reports sizes that Qt layouts use to give it height for a width. sizeHint, heightForWidth and
 * paintEvent each build a fresh QTextLayout from the converted text and run it through layOut at
 * some line width. They then add the contents margins and margin() on both sides.
 */
#include "ui/wrappinglabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace {

// QTextLayout breaks lines only at the Unicode line separator.
QString layoutText(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return result;
}

} // namespace

WrappingLabel::WrappingLabel(QWidget *parent)
    : QLabel(parent)
{
    // paintEvent lays out text() as literal characters, so any markup would be drawn rather than
    // rendered.
    setTextFormat(Qt::PlainText);
}

qreal WrappingLabel::layOut(QTextLayout &layout, qreal lineWidth) const
{
    // visualAlignment turns leading or trailing into left or right for the layout direction; the
    // mask drops vertical flags, which paintEvent applies itself.
    QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    qreal height = 0;
    layout.beginLayout();
    // Lines are stacked directly below one another, so the returned height is the sum of the line
    // heights.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WrappingLabel::extraWidth() const
{
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

int WrappingLabel::extraHeight() const
{
    const QMargins margins = contentsMargins();
    return margins.top() + margins.bottom() + 2 * margin();
}

// Layouts ask for the height at the width they offer, which can exceed the label's maximum.
int WrappingLabel::textWidthFor(int widgetWidth) const
{
    // For example, a width of 300 with a maximum of 250 and 10 of extras gives 240; qMax keeps the
    // line width at least 1 for tiny widths.
    return qMax(1, qMin(widgetWidth, maximumWidth()) - extraWidth());
}

QSize WrappingLabel::sizeHint() const
{
    QTextLayout layout(layoutText(text()));
    // A near-unbounded width breaks lines only at separators, so maximumWidth() is the widest
    // unwrapped line.
    const qreal height = layOut(layout, std::numeric_limits<int>::max() / 2);
    return QSize(int(std::ceil(layout.maximumWidth())) + extraWidth(), int(std::ceil(height)) + extraHeight());
}

QSize WrappingLabel::minimumSizeHint() const
{
    // One character per line at the narrowest, one line high at the lowest.
    return QSize(fontMetrics().maxWidth() + extraWidth(), fontMetrics().height() + extraHeight());
}

bool WrappingLabel::hasHeightForWidth() const
{
    // This makes layouts call heightForWidth.
    return true;
}

int WrappingLabel::heightForWidth(int width) const
{
    QTextLayout layout(layoutText(text()));
    return int(std::ceil(layOut(layout, textWidthFor(width)))) + extraHeight();
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout(layoutText(text()));
    const qreal height = layOut(layout, area.width());

    // A text squeezed below its height keeps its first lines visible.
    const qreal room = qMax(0.0, area.height() - height);
    qreal top = area.top();
    // AlignBottom is checked before AlignVCenter; otherwise the text stays at the top.
    if (alignment() & Qt::AlignBottom)
        top += room;
    else if (alignment() & Qt::AlignVCenter)
        top += room / 2;

    QPalette colours = palette();
    // Disabled labels take the disabled colour group.
    if (!isEnabled())
        colours.setCurrentColorGroup(QPalette::Disabled);
    painter.setPen(colours.color(foregroundRole()));
    layout.draw(&painter, QPointF(area.left(), top));
}
