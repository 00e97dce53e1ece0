#include "notes/paper_widgets.h"

#include "notes/note_fonts.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

namespace {
QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}
QColor grey(double white) {
    return rgb(white, white, white);
}
} // namespace

PaperColor PaperTheme::dyn(const QColor& light, const QColor& dark) {
    return {light, dark};
}

const PaperColor& PaperTheme::paperTop() {
    static const PaperColor c = dyn(rgb(0.992, 0.984, 0.957), rgb(0.165, 0.153, 0.141));
    return c;
}
const PaperColor& PaperTheme::paperBottom() {
    static const PaperColor c = dyn(rgb(0.965, 0.949, 0.882), rgb(0.133, 0.122, 0.11));
    return c;
}
const PaperColor& PaperTheme::text() {
    static const PaperColor c = dyn(rgb(0.102, 0.102, 0.102), rgb(0.949, 0.929, 0.89));
    return c;
}
const PaperColor& PaperTheme::rule() {
    static const PaperColor c = dyn(rgb(0.91, 0.882, 0.808), rgb(0.243, 0.224, 0.196));
    return c;
}
const PaperColor& PaperTheme::gold() {
    static const PaperColor c{rgb(0.788, 0.663, 0.38), rgb(0.788, 0.663, 0.38)};
    return c;
}
const PaperColor& PaperTheme::statusGray() {
    static const PaperColor c = dyn(grey(0.42), grey(0.68));
    return c;
}
const PaperColor& PaperTheme::softRed() {
    static const PaperColor c = dyn(rgb(0.65, 0.32, 0.28), rgb(0.85, 0.55, 0.5));
    return c;
}

bool PaperTheme::isDark(const QWidget* w) {
    const QPalette p = w ? w->palette() : QPalette();
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

QFont loginPaperFont(double pointSize, QFont::Weight weight) {
    // Rounded families that Linux desktops ship; the plain system font when none is installed.
    static const QString rounded = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* name :
             {"Nanum Square Round", "NanumSquareRound", "M PLUS Rounded 1c", "Varela Round"})
            if (families.contains(QLatin1String(name))) return QString::fromLatin1(name);
        return QString();
    }();
    QFont f = rounded.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(rounded);
    f.setWeight(weight);
    return noteSized(f, pointSize);
}

void PaperView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = PaperTheme::isDark(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, PaperTheme::paperTop().resolve(dark));
    g.setColorAt(1, PaperTheme::paperBottom().resolve(dark));
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(sheet, g);
}

RuleLine::RuleLine(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
}

void RuleLine::setFocused(bool on) {
    focused_ = on;
    update();
}

QColor RuleLine::currentColor() const {
    return (focused_ ? PaperTheme::gold() : PaperTheme::rule()).resolve(PaperTheme::isDark(this));
}

void RuleLine::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), currentColor());
}

void PaperTextField::configurePaperStyle() {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(loginPaperFont(17));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, PaperTheme::text().resolve(PaperTheme::isDark(this)));
    setPalette(pal);
}

void PaperTextField::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (hasFocus() && onFocus) onFocus(true);
}

PaperSecureField::PaperSecureField(QWidget* parent) : PaperTextField(parent) {
    setEchoMode(QLineEdit::Password);
}

void RowClickCatcher::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (onClick) onClick();
}

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

void LinkButton::paintEvent(QPaintEvent*) {
    // The style's button drops the font's underline, and a Hangul fallback font puts it lower than
    // the button reaches: the text is drawn plain and the underline under it, inside the button.
    QPainter p(this);
    QFont plain = font();
    plain.setUnderline(false);
    p.setFont(plain);
    const QColor ink = palette().color(QPalette::ButtonText);
    p.setPen(ink);
    const QFontMetricsF fm(plain);
    const double baseline = (height() - fm.height()) / 2 + fm.ascent();
    p.drawText(QPointF(0, baseline), text());
    if (font().underline()) {
        const double w = std::max(1.0, fm.lineWidth());
        const double y = std::min(baseline + fm.underlinePos() + w / 2, height() - w / 2);
        p.setPen(QPen(ink, w));
        p.drawLine(QPointF(0, y), QPointF(fm.horizontalAdvance(text()), y));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = fontMetrics().boundingRect(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}
