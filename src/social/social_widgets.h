#pragma once

#include "core/rgba.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The pieces the social windows are built from. Frames are given from the bottom left (`place`).
namespace SocialUi {

// A titled, closable window of a fixed size; closing it only hides it. Floating windows stay on top.
QWidget* makeWindow(const QString& title, int width, int height, bool floating = false);
// A label that shows its text as plain text, whatever it holds.
QLabel* label(QWidget* parent, const QString& text, double pointSize = 0, bool bold = false,
              QPalette::ColorRole role = QPalette::WindowText, double alpha = 1.0);
QLineEdit* field(QWidget* parent, const QString& placeholder, double pointSize = 0);
QPushButton* button(QWidget* parent, const QString& title);

// A scrolling list whose rows stack from the top.
struct List {
    QScrollArea* scroll = nullptr;
    QWidget* column = nullptr;
    QVBoxLayout* rows = nullptr;
};
List list(QWidget* parent, int spacing = 2);
// Takes every row out; they are deleted once the event that asked for it has finished (a row's own
// button may be the sender).
void clearRows(List& l);
void addRow(List& l, QWidget* row);
int rowCount(const List& l);

// The round avatar of a user, filled with their colour.
QWidget* avatar(QWidget* parent, const Rgba& color, int side = 32);

// Centres the window on the main display. Shown by the user's act it is activated; opened by itself
// it is only raised, so whatever the user is typing into keeps the keyboard.
void presentCentred(QWidget* window, bool activate);

} // namespace SocialUi
