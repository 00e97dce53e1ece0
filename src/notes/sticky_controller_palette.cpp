// The colour menu and the custom colour of a note.
#include "core/palette.h"
#include "notes/color_panel.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "notes/window_geometry.h"

#include <QAction>
#include <QMenu>

void StickyController::showPalette(QWidget* button) {
    QMenu menu;
    populatePaletteMenu(&menu);
    menu.exec(button->mapToGlobal(QPoint(0, button->height())));
}

void StickyController::populatePaletteMenu(QMenu* menu) {
    for (int i = 0; i < int(PALETTE.size()); ++i) {
        QAction* item = menu->addAction(swatchIcon(PALETTE[i].color, 14), QString::fromUtf8(PALETTE[i].name));
        item->setData(i);
        QObject::connect(item, &QAction::triggered, this, [this, item] { pickPreset(item); });
    }
    menu->addSeparator();
    QAction* custom = menu->addAction(QStringLiteral("사용자 지정 색…"));
    QObject::connect(custom, &QAction::triggered, this, &StickyController::pickCustom);
}

void StickyController::pickPreset(QAction* item) {
    if (!item || item->data().typeId() != QMetaType::Int) return;
    const int index = item->data().toInt();
    if (!isValidPaletteIndex(index, qsizetype(PALETTE.size()))) return;
    applyColor(PALETTE[index].color);
    // The note's own colour control saves locally; the next push takes the colour along.
    if (app) app->scheduleSave();
}

void StickyController::pickCustom() {
    window->show();
    window->raise();
    window->activateWindow();
    ColorPanel::bind(this);
}

void StickyController::wellChanged(const Rgba& c) {
    applyColor(c);
    if (app) app->scheduleSave();
}
