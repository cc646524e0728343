#pragma once

#include <QString>

class QLabel;
class QWidget;

// Keeps a purely decorative widget out of what assistive technology reads. Call it before
// anything asks for the accessibility of the widget's parent.
void markAsDecoration(QWidget *widget);

// Shows the label to assistive technology as a notification and announces each new text once
// it is on screen, so a screen reader speaks it wherever the user is; with minimumIntervalMs, a
// new text only once that long has passed since the last announcement. Its spoken name is the
// text with every digest shortened (spokenText).
void announceTextChanges(QLabel *label, int minimumIntervalMs = 0);

// The text as a screen reader should speak it: a 64-digit hexadecimal digest becomes its first
// and last 8 digits, since nobody listens to 64 digits read out one by one.
QString spokenText(const QString &text);
