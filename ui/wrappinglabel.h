#pragma once

#include <QLabel>

class QTextLayout;

// A plain-text label that wraps at word boundaries and, where a word is wider than the line
// (hashes, addresses, paths), inside the word. A plain QLabel never breaks a word, so one long
// word widens the label and with it the window.
class WrappingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int textWidthFor(int widgetWidth) const;
    int extraWidth() const;
    int extraHeight() const;
    qreal layOut(QTextLayout &layout, qreal lineWidth) const;
};
