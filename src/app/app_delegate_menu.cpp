// The application menu, its key equivalents and the actions on the key note.
#include "account/login_window.h"
#include "app/app_delegate.h"
#include "app/quit.h"
#include "core/lumora_config.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/space_bridge.h"
#include "notes/sticky_controller.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <QUrl>
#include <cmath>

namespace {

// The edit commands go to the widget with the keyboard focus, as a first responder would get them.
void sendToFocus(const char* slot) {
    // With no focused widget the command is dropped. The slot is found by name at run time, so one
    // call serves any kind of text field, and a widget without such a slot is left unchanged.
    if (QWidget* w = QApplication::focusWidget()) QMetaObject::invokeMethod(w, slot);
}

} // namespace

QIcon applicationIcon() {
    // The drawing lives in a static library: its resource is linked only when asked for by name.
    Q_INIT_RESOURCE(app_icon);
    // The launcher's icon, as the theme has it, else the same drawing built into the program.
    return QIcon::fromTheme(QStringLiteral("zovidarodode"), QIcon(QStringLiteral(":/zovidarodode.svg")));
}

namespace {
// packaging/zovidarodode.svg drawn with the painter, in its 64-unit square.
void paintApplicationDrawing(QPainter& p) {
    const QColor edge(0xc9, 0xb8, 0x4a);
    QPainterPath paper;
    paper.moveTo(10, 8);
    paper.lineTo(54, 8);
    // Angles count in degrees counter-clockwise from three o'clock, so a sweep of -90 turns
    // clockwise. This arc runs from (54, 8) to (58, 12) around the centre (54, 12), a corner of
    // radius 4; the two arcs below follow the same scheme.
    paper.arcTo(QRectF(50, 8, 8, 8), 90, -90);
    paper.lineTo(58, 44);
    // The bottom right corner is cut off along this line; the fold drawn later fills the place
    // from the same two points.
    paper.lineTo(42, 58);
    paper.lineTo(10, 58);
    paper.arcTo(QRectF(6, 50, 8, 8), 270, -90);
    paper.lineTo(6, 12);
    paper.arcTo(QRectF(6, 8, 8, 8), 180, -90);
    paper.closeSubpath();
    p.setPen(QPen(edge, 2));
    p.setBrush(QColor(0xff, 0xf5, 0x9e));
    p.drawPath(paper);

    // The header band: the paper's rounded top, down to y 18.
    QPainterPath top;
    top.addRect(0, 0, 64, 18);
    const QPainterPath band = paper.intersected(top);
    // Without a pen the band adds no line of its own along y 18.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xdc, 0x6b));
    p.drawPath(band);

    QPainterPath corner;
    corner.moveTo(58, 44);
    corner.lineTo(42, 58);
    corner.lineTo(42, 48);
    // Rounds the fold's inner corner from (42, 48) to (46, 44); closing the path then draws its
    // top edge back to (58, 44).
    corner.arcTo(QRectF(42, 44, 8, 8), 180, -90);
    corner.closeSubpath();
    p.setPen(QPen(edge, 2, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    p.setBrush(QColor(0xe3, 0xcd, 0x5c));
    p.drawPath(corner);

    p.setPen(QPen(QColor(0x8a, 0x7a, 0x2a), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 28), QPointF(48, 28));
    p.drawLine(QPointF(14, 37), QPointF(44, 37));
    // Shorter than the lines above it, so that it ends before the fold, which begins at x 42.
    p.drawLine(QPointF(14, 46), QPointF(34, 46));
}
} // namespace

QIcon applicationWindowIcon() {
    // The same drawing, painted at the sizes window lists ask for: every window carries its icon, and
    // the vector file would load the SVG module, the image plugins and the icon theme at every launch.
    QIcon icon;
    for (const int side : {16, 32, 48, 64}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds whatever was in memory; the fill clears it and leaves the area
        // outside the paper see-through.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the 64-unit drawing onto the icon's side: at 16 pixels the factor is 0.25, and the
        // 2-unit outline comes out half a pixel wide.
        p.scale(side / 64.0, side / 64.0);
        paintApplicationDrawing(p);
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void AppDelegate::buildMenu() {
    // Replacing the key equivalents deletes the old ones, and with them their shortcuts in every note
    // window; the old menu goes when this call ends, after the tray has the new one.
    const std::unique_ptr<QMenu> old = std::move(menu_);
    // Moving menu_ out leaves it null, which is what makes applicationMenu build a new one further
    // down. The new owner has to be in place before makeMenuAction parents the keyed actions to
    // it.
    const std::unique_ptr<QObject> oldActions = std::exchange(menuActions_, std::make_unique<QObject>());
    // The table is kept because the menu may be built much later, and it must then walk the same
    // entries that shortcutActions_ was made from.
    menuTable_ = applicationMenuTable(LumoraConfig::phraseLang());
    shortcutActions_.clear();
    for (const MenuEntry& e : keyedEntries(menuTable_))
        shortcutActions_.append(makeMenuAction(e, menuActions_.get()));
    for (StickyController* c : notes)
        attachShortcuts(c->window);
    if (loginWC) attachShortcuts(loginWC->window);
    // Without a tray the menu stays unbuilt until something else asks applicationMenu for it.
    if (tray_) tray_->setContextMenu(applicationMenu());
    // A note window that becomes active, whoever made it, answers to every key.
    if (!watchingFocus_) {
        // buildMenu runs again at each language change, while this connection reads
        // shortcutActions_ afresh and so needs making just once.
        watchingFocus_ = true;
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (!now) return;
            // Someone has the keyboard now (a welcome box in between does not count).
            if (!now->window()->isModal()) launchFocus_.clear();
            if (loginWC && loginWC->window == now->window()) attachShortcuts(loginWC->window);
            for (StickyController* c : notes)
                if (c->window == now->window()) attachShortcuts(c->window);
        });
    }
}

// The owner sets the action's lifetime: keyed actions belong to menuActions_, the others to menu_,
// and both are replaced by buildMenu. The tag is stored as the action's data, where
// menuNeedsUpdate looks for it.
QAction* AppDelegate::makeMenuAction(const MenuEntry& e, QObject* owner) {
    auto* a = new QAction(e.title, owner);
    a->setData(e.tag);
    a->setCheckable(e.checkable);
    a->setChecked(e.checked);
    // An entry without a command is shown greyed out and cannot be chosen.
    a->setEnabled(e.command != MenuCommand::none);
    if (e.key) {
        a->setShortcut(e.shortcut());
        // The key works while a window that carries the action is active, which is why
        // attachShortcuts has to add the actions to each window.
        a->setShortcutContext(Qt::WindowShortcut);
    }
    // The entry is only borrowed for this call, whereas the lambda lives as long as the action, so
    // it keeps copies.
    const MenuCommand command = e.command;
    const int tag = e.tag;
    const Qt::KeyboardModifiers modifiers = e.modifiers;
    connect(a, &QAction::triggered, this,
            [this, command, tag, modifiers] { performMenuCommand(command, tag, modifiers); });
    return a;
}

// Items with a key equivalent take their action from shortcutActions_, in the same depth-first
// order keyedEntries gives: one action answers the key and sits in the menu.
void AppDelegate::addMenuEntry(QMenu* menu, const MenuEntry& e, qsizetype& keyed) {
    switch (e.kind) {
    case MenuEntry::Kind::separator:
        menu->addSeparator();
        return;
    case MenuEntry::Kind::submenu: {
        QMenu* sub = menu->addMenu(e.title);
        // The counter is passed by reference through the recursion, so a submenu goes on counting
        // where the entries before it stopped.
        for (const MenuEntry& child : e.items)
            addMenuEntry(sub, child, keyed);
        // The checks and titles in this submenu depend on the key note, so they are brought up to
        // date each time it is about to open.
        if (e.title == QStringLiteral("메모"))
            connect(sub, &QMenu::aboutToShow, this, [this, sub] { menuNeedsUpdate(sub); });
        return;
    }
    case MenuEntry::Kind::item:
        break;
    }
    // The counter moves on for a hidden item too: if the first keyed entry is hidden it still uses
    // index 0, and the next one gets index 1. A hidden item thus keeps its key without appearing
    // in the menu. An index past the end gives null, which is skipped.
    QAction* a = e.key ? shortcutActions_.value(keyed++) : makeMenuAction(e, menu_.get());
    if (a && !e.hidden) menu->addAction(a);
}

// Does nothing when the icon exists already or the desktop offers no tray, so it can be called
// again later.
void AppDelegate::installTrayIcon() {
    if (tray_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(applicationIcon(), this);
    tray_->setToolTip(QStringLiteral("루모라 스티커"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // A plain click counts as opening the program with nothing to open; the other reasons,
        // such as the click for the context menu, are ignored here.
        if (why == QSystemTrayIcon::Trigger) openedWith(QString());
    });
    // The tray icon does not take ownership of the menu. It stays with menu_, so buildMenu has to
    // hand over a new one before the old is destroyed.
    tray_->setContextMenu(applicationMenu());
    tray_->show();
}

// The menu's widgets are built the first time it is asked for (a tray, a note header's menu): the
// launch needs only the key equivalents, which buildMenu makes.
QMenu* AppDelegate::applicationMenu() {
    // menuActions_ is null until buildMenu has run. Before that the result is null, rather than a
    // menu that lacks its keyed items.
    if (!menu_ && menuActions_) {
        menu_ = std::make_unique<QMenu>();
        qsizetype keyed = 0;
        for (const MenuEntry& top : menuTable_)
            addMenuEntry(menu_.get(), top, keyed);
    }
    return menu_.get();
}

// Adds just the actions the window lacks, so it can run at every focus change without piling up
// duplicates. The window does not own them: once buildMenu deletes an action, Qt takes it off the
// window by itself.
void AppDelegate::attachShortcuts(QWidget* window) {
    if (!window) return;
    const QList<QAction*> present = window->actions();
    for (QAction* a : shortcutActions_)
        if (!present.contains(a)) window->addAction(a);
}

// Finds its items by the tag in their data and leaves the rest alone. With no key note the three
// items are shown unchecked. Setting a check from code does not emit triggered, so refreshing the
// menu runs no command.
void AppDelegate::menuNeedsUpdate(QMenu* menu) {
    StickyController* key = keyNote();
    for (QAction* a : menu->actions()) {
        switch (a->data().toInt()) {
        case chatItemTag:
            a->setCheckable(true);
            a->setChecked(key && key->fields.chatActive);
            a->setText(QStringLiteral("루모라 채팅 활성"));
            break;
        case rollupItemTag: {
            const bool rolled = key && key->fields.collapsed;
            a->setCheckable(true);
            a->setChecked(rolled);
            // The title says what a click will do, while the check mark shows the present state: a
            // rolled-up note is checked and offers to unfold.
            a->setText(rolled ? QStringLiteral("펼치기") : QStringLiteral("말아올리기"));
            break;
        }
        case profileItemTag:
            a->setCheckable(true);
            a->setChecked(key && key->profile.active);
            a->setText(QStringLiteral("나를 기록하기 (질문응답)"));
            break;
        default:
            break;
        }
    }
}

// A key press and a menu click both end here. What the tag means depends on the command: a desktop
// number, a palette place, a direction or a snap position. The modifiers matter to resizing and
// moving alone.
void AppDelegate::performMenuCommand(MenuCommand command, int tag, Qt::KeyboardModifiers modifiers) {
    switch (command) {
    case MenuCommand::none:
        break;
    case MenuCommand::hide:
        hideApplication();
        break;
    case MenuCommand::presentLoginWindow:
        presentLoginWindow();
        break;
    case MenuCommand::logoutAction:
        logoutAction();
        break;
    case MenuCommand::presentLoginWindowController:
        presentLoginWindowController();
        break;
    case MenuCommand::openWalletSticker:
        presentFeature(StickerFeatureKind::wallet);
        break;
    case MenuCommand::openRemoteSticker:
        presentFeature(StickerFeatureKind::remote);
        break;
    case MenuCommand::openChatSticker:
        presentFeature(StickerFeatureKind::chat);
        break;
    case MenuCommand::openVillageSticker:
        presentFeature(StickerFeatureKind::village);
        break;
    case MenuCommand::openTaskSticker:
        presentFeature(StickerFeatureKind::task);
        break;
    case MenuCommand::manualSync:
        manualSync();
        break;
    case MenuCommand::presentUploadSticker:
        presentUploadSticker();
        break;
    case MenuCommand::presentReportMenu:
        presentReportMenu();
        break;
    case MenuCommand::checkForUpdateManual:
        checkForUpdate(false);
        break;
    case MenuCommand::openAddonHub:
        openAddonHub();
        break;
    case MenuCommand::setPhraseLangKO:
        setPhraseLangKO();
        break;
    case MenuCommand::setPhraseLangEN:
        setPhraseLangEN();
        break;
    case MenuCommand::terminate:
        requestQuit();
        break;
    case MenuCommand::newNoteAction:
        newNoteAction();
        break;
    case MenuCommand::closeFrontNote:
        closeFrontNote();
        break;
    case MenuCommand::biggerFont:
        biggerFont();
        break;
    case MenuCommand::smallerFont:
        smallerFont();
        break;
    case MenuCommand::sendActiveNoteToDesktop:
        sendActiveNoteToDesktop(tag);
        break;
    case MenuCommand::rollupShortcut:
        rollupShortcut();
        break;
    case MenuCommand::paletteShortcut:
        // Tags count from 1 and the palette from 0, so tag 3 asks for entry 2.
        paletteShortcut(tag - 1);
        break;
    case MenuCommand::cycleColorForward:
        cycleColorForward();
        break;
    case MenuCommand::attachShortcut:
        attachShortcut();
        break;
    case MenuCommand::sendStickerShortcut:
        sendStickerShortcut();
        break;
    case MenuCommand::toggleChatActiveShortcut:
        toggleChatActiveShortcut();
        break;
    case MenuCommand::adoptDailyGreetingAction:
        adoptDailyGreetingAction();
        break;
    case MenuCommand::nextGreetingAction:
        nextGreetingAction();
        break;
    case MenuCommand::prevGreetingAction:
        prevGreetingAction();
        break;
    case MenuCommand::openProfileDumpAction:
        openProfileDumpAction();
        break;
    case MenuCommand::openProfileSummaryAction:
        openProfileSummaryAction();
        break;
    case MenuCommand::toggleProfileActiveShortcut:
        toggleProfileActiveShortcut();
        break;
    case MenuCommand::resizeShortcut:
        resizeShortcut(tag, modifiers);
        break;
    case MenuCommand::moveShortcut:
        moveShortcut(tag, modifiers);
        break;
    case MenuCommand::snapShortcut:
        snapShortcut(tag);
        break;
    case MenuCommand::undo:
        sendToFocus("undo");
        break;
    case MenuCommand::redo:
        sendToFocus("redo");
        break;
    case MenuCommand::cut:
        sendToFocus("cut");
        break;
    case MenuCommand::copy:
        sendToFocus("copy");
        break;
    case MenuCommand::paste:
        sendToFocus("paste");
        break;
    case MenuCommand::selectAll:
        sendToFocus("selectAll");
        break;
    }
}

// The desktop number counts from 1 and the stored order index from 0: desktop 3 is saved as index
// 2. The note's fields change only after the window has moved, so a failed move leaves the saved
// desktop as it was.
void AppDelegate::sendActiveNoteToDesktop(int desktopNumber) {
    StickyController* note = keyNote();
    if (!note) return;
    if (CGSSpaceBridge::available()) {
        const std::optional<qint64> space = targetSpaceID(desktopNumber, CGSSpaceBridge::orderedSpaceIDs());
        if (space && CGSSpaceBridge::moveWindow(note->windowNumber(), *space)) {
            note->fields.spaceID = *space;
            note->fields.spaceOrderIndex = desktopNumber - 1;
            scheduleSave();
            scheduleCloudSave();
            return;
        }
    }
    // Reached when the bridge is unavailable, when the number matches no desktop and when the move
    // itself fails.
    notifyUser(QStringLiteral("데스크톱 이동 불가"), note);
}

// Steps by 2 from the note's own size: 14 becomes 16 here and 12 in smallerFont.
void AppDelegate::biggerFont() {
    if (StickyController* c = keyNote()) c->setFontSize(c->fields.fontSize + 2);
}

void AppDelegate::smallerFont() {
    if (StickyController* c = keyNote()) c->setFontSize(c->fields.fontSize - 2);
}

void AppDelegate::cycleColorForward() {
    StickyController* c = keyNote();
    if (!c) return;
    // A colour that matches no palette entry starts the cycle at the first one.
    qsizetype next = 0;
    for (qsizetype i = 0; i < qsizetype(PALETTE.size()); ++i) {
        const Rgba& p = PALETTE[size_t(i)].color;
        // Colours are floating-point, so each channel may differ by just under 0.01: 0.500 matches
        // 0.508 but not 0.512. Exact comparison could miss the current entry and send the cycle
        // back to the start.
        if (std::fabs(p.r - c->fields.color.r) < 0.01 && std::fabs(p.g - c->fields.color.g) < 0.01 &&
            std::fabs(p.b - c->fields.color.b) < 0.01) {
            // The remainder wraps the last entry round to the first: with eight colours, index 7
            // is followed by 0.
            next = (i + 1) % qsizetype(PALETTE.size());
            break;
        }
    }
    c->applyColor(PALETTE[size_t(next)].color);
    c->updatedAt = nowSeconds();
    scheduleSave();
    scheduleCloudSave();
}

void AppDelegate::attachShortcut() {
    if (StickyController* c = keyNote()) c->attachFile();
}

void AppDelegate::sendStickerShortcut() {
    if (StickyController* c = keyNote())
        presentSendMessage(c, SendMode::sticker);
    else
        notifyUser(QStringLiteral("먼저 메모를 선택하세요"), nullptr);
}

void AppDelegate::toggleChatActiveShortcut() {
    if (StickyController* c = keyNote()) c->toggleChatActive();
    scheduleSave();
    scheduleCloudSave();
}

// The toggle saves nothing itself; the save is the menu's own.
void AppDelegate::toggleProfileActiveShortcut() {
    if (StickyController* c = keyNote()) c->toggleProfileActive();
    scheduleSave();
}

void AppDelegate::rollupShortcut() {
    StickyController* c = keyNote();
    if (!c) return;
    if (c->fields.collapsed)
        c->expand();
    else
        c->collapse();
}

namespace {
// Tags 1 and 2 step along the first axis, 3 and 4 along the second, by 40 or, with Shift, by 10:
// tag 2 with Shift gives (-10, 0). The modifiers are those of the menu entry, not the keys held at
// that moment, so a mouse click steps by the same amount. An unknown tag gives nothing, and the
// callers then do nothing.
std::optional<std::pair<double, double>> stepFor(int tag, Qt::KeyboardModifiers itemModifiers) {
    const double step = (itemModifiers & Qt::ShiftModifier) ? 10 : 40;
    switch (tag) {
    case 1:
        return std::pair(step, 0.0);
    case 2:
        return std::pair(-step, 0.0);
    case 3:
        return std::pair(0.0, step);
    case 4:
        return std::pair(0.0, -step);
    default:
        return std::nullopt;
    }
}
} // namespace

void AppDelegate::resizeShortcut(int tag, Qt::KeyboardModifiers itemModifiers) {
    StickyController* c = keyNote();
    const auto d = stepFor(tag, itemModifiers);
    if (c && d) c->resizeBy(d->first, d->second);
}

void AppDelegate::moveShortcut(int tag, Qt::KeyboardModifiers itemModifiers) {
    StickyController* c = keyNote();
    const auto d = stepFor(tag, itemModifiers);
    if (c && d) c->moveBy(d->first, d->second);
}

void AppDelegate::snapShortcut(int tag) {
    StickyController* c = keyNote();
    if (!c) return;
    switch (tag) {
    case 1:
        c->applySnap(SnapKind::leftHalf);
        break;
    case 2:
        c->applySnap(SnapKind::rightHalf);
        break;
    case 3:
        c->applySnap(SnapKind::maximize);
        break;
    // Unlike the three before it, this tag goes back to the frame from before the snap.
    case 4:
        c->restoreSnapFrame();
        break;
    default:
        break;
    }
}

void AppDelegate::openAddonHub() {
    const QUrl url(LumoraConfig::appBase() + QStringLiteral("/contrib"), QUrl::StrictMode);
    // Strict parsing rejects a malformed address instead of mending it. The scheme and host are
    // tested as well because a bare "/contrib" is a valid relative address that no browser could
    // open.
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty() && openExternalURL)
        openExternalURL(url);
}

// The menu is rebuilt once the chosen item has finished reporting: it belongs to the old menu.
void AppDelegate::setPhraseLangKO() {
    // The language is stored first, since buildMenu reads it when the queued call runs.
    LumoraConfig::setPhraseLang(QStringLiteral("ko"));
    QMetaObject::invokeMethod(this, &AppDelegate::buildMenu, Qt::QueuedConnection);
}

void AppDelegate::setPhraseLangEN() {
    LumoraConfig::setPhraseLang(QStringLiteral("en"));
    QMetaObject::invokeMethod(this, &AppDelegate::buildMenu, Qt::QueuedConnection);
}

void AppDelegate::hideApplication() {
    for (StickyController* c : notes) {
        // Windows that are hidden already are not recorded, so unhideApplication will not bring up
        // one that was hidden for another reason.
        if (!c->window->isVisible()) continue;
        hiddenByUser_.append(c->window);
        c->window->hide();
    }
}

void AppDelegate::unhideApplication() {
    // The list is emptied before any window is shown, so the next hide starts afresh. A window
    // closed in the meantime has turned into a null pointer and is passed over.
    const QList<QPointer<QWidget>> hidden = std::exchange(hiddenByUser_, {});
    for (const QPointer<QWidget>& w : hidden)
        if (w) w->show();
}
