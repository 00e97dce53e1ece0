#include "notes/plain_text_widgets.h"

#include "core/text_rules.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

QLabel* makePlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    setPlainLabelText(label, text);
    return label;
}

void setPlainLabelText(QLabel* label, const QString& text) {
    // The format first: a text set while the label still guesses is parsed as what it guesses.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void setPlainMessageText(QMessageBox& box, const QString& text, const QString& informative) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (informative.isEmpty()) {
        box.setInformativeText({});
        return;
    }
    // The informative label does not follow the box's format, and it only exists once it has a text.
    box.setInformativeText(QStringLiteral(" "));
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box.setInformativeText(informative);
}

QString plainToolTip(const QString& text) {
    // A tool tip is rich text when it looks like it; this rich text reads as the plain characters.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QString plainButtonText(QString text) {
    return neutraliseForeignLine(std::move(text)).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
