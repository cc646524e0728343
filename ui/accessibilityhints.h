#pragma once

class QLabel;
class QWidget;

// Keeps a purely decorative widget out of what assistive technology reads. Call it before
// anything asks for the accessibility of the widget's parent.
void markAsDecoration(QWidget *widget);

// Shows the label to assistive technology as a notification and announces each new text once
// it is on screen, so a screen reader speaks it wherever the user is.
void announceTextChanges(QLabel *label);
