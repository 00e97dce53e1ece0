#include "notes/color_panel.h"

#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QColorDialog>
#include <QPointer>

namespace {
QPointer<QColorDialog>& panel() {
    static QPointer<QColorDialog> p;
    return p;
}
QPointer<StickyController>& bound() {
    static QPointer<StickyController> b;
    return b;
}
} // namespace

QColorDialog* ColorPanel::shared() {
    if (!panel()) {
        auto* p = new QColorDialog();
        p->setWindowTitle(QStringLiteral("색상"));
        p->setOptions(QColorDialog::NoButtons);
        p->setModal(false);
        QObject::connect(p, &QColorDialog::currentColorChanged, p, [](const QColor& c) {
            if (StickyController* note = bound()) {
                float r = 0, g = 0, b = 0;
                c.getRgbF(&r, &g, &b);
                note->wellChanged(Rgba{r, g, b, 1.0});
            }
        });
        panel() = p;
    }
    return panel();
}

void ColorPanel::bind(StickyController* note) {
    QColorDialog* p = shared();
    p->setOption(QColorDialog::ShowAlphaChannel, false);
    bound() = nullptr; // setting the start colour is not a pick
    p->setCurrentColor(toQColor(note->fields.color));
    bound() = note;
    p->show();
    p->raise();
    p->activateWindow();
}

StickyController* ColorPanel::boundNote() {
    return bound();
}
