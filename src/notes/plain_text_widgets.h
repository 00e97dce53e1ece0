#pragma once

#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

// Text that came from elsewhere (a reply, a peer, a URL, a file name) shown in a widget. Qt guesses
// rich text in labels, message boxes and tool tips, and rich text loads what an <img src> names on
// the main thread (a named pipe there never answers): these show every character as it is.

// A label whose text is never read as rich text.
QLabel* makePlainLabel(const QString& text, QWidget* parent);
void setPlainLabelText(QLabel* label, const QString& text);

// The box's text and informative text, both plain.
void setPlainMessageText(QMessageBox& box, const QString& text, const QString& informative = {});

// A tool tip that shows `text` as it is.
QString plainToolTip(const QString& text);

// A button's text from elsewhere: on one line, in the order stored, every "&" shown (a name like
// "&Mallory" would otherwise lose it and become an Alt shortcut of the window).
QString plainButtonText(QString text);
