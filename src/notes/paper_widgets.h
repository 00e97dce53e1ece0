#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

// The paper look of the log-in sticker: a cream sheet, borderless rounded-font fields, hairline rules
// that turn gold under the focused field, text links and rows that are click targets. Every colour
// has a light and a dark variant, picked each time it is drawn.

struct PaperColor {
    QColor light, dark;
    // The dark variant in a dark appearance; the light one otherwise.
    QColor resolve(bool darkAppearance) const { return darkAppearance ? dark : light; }
};

namespace PaperTheme {
PaperColor dyn(const QColor& light, const QColor& dark);
const PaperColor& paperTop();
const PaperColor& paperBottom();
const PaperColor& text();
const PaperColor& rule();
const PaperColor& gold();
const PaperColor& statusGray();
const PaperColor& softRed();
// Whether the widget is drawn in a dark appearance: its window colour is darker than its text.
bool isDark(const QWidget* w);
} // namespace PaperTheme

// The rounded system font of that size and weight where the system has one, else the plain one.
QFont loginPaperFont(double pointSize, QFont::Weight weight = QFont::Normal);

// The paper sheet: a rounded rectangle (radius 14) with paperTop at the top fading to paperBottom.
class PaperView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A hairline under a field: gold while its field has the focus, else the rule colour.
class RuleLine : public QWidget {
    Q_OBJECT
public:
    explicit RuleLine(QWidget* parent = nullptr);
    bool focused() const { return focused_; }
    void setFocused(bool on);
    QColor currentColor() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool focused_ = false;
};

// A borderless field in the paper style; onFocus(true) when it takes the focus. Nothing here calls
// onFocus(false): the owner resets its rules itself. PaperSecureField is the same for passwords.
class PaperTextField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    std::function<void(bool)> onFocus;
    void configurePaperStyle();

protected:
    void focusInEvent(QFocusEvent*) override;
};

class PaperSecureField : public PaperTextField {
    Q_OBJECT
public:
    explicit PaperSecureField(QWidget* parent = nullptr);
};

// Turns a press anywhere on it into one call; the press goes no further, also without a callback.
class RowClickCatcher : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent*) override;
};

// A flat text button with the pointing-hand cursor over its whole area: only its text, left-aligned,
// in the palette's button text colour and drawn with its own font (underline included).
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};
