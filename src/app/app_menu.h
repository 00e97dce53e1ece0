#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

// The commands of the application menu. Each is carried out by the application delegate
// (app_delegate_menu.cpp); the edit commands go to the widget with the keyboard focus.
enum class MenuCommand {
    none, // a label or a submenu holder
    hide,
    presentLoginWindow,
    logoutAction,
    presentLoginWindowController,
    openWalletSticker,
    openRemoteSticker,
    openChatSticker,
    openVillageSticker,
    openTaskSticker,
    manualSync,
    presentUploadSticker,
    openAddonHub,
    presentReportMenu,
    checkForUpdateManual,
    setPhraseLangKO,
    setPhraseLangEN,
    terminate,
    newNoteAction,
    closeFrontNote,
    biggerFont,
    smallerFont,
    sendActiveNoteToDesktop,
    rollupShortcut,
    paletteShortcut,
    cycleColorForward,
    attachShortcut,
    sendStickerShortcut,
    toggleChatActiveShortcut,
    adoptDailyGreetingAction,
    nextGreetingAction,
    prevGreetingAction,
    toggleProfileActiveShortcut,
    openProfileDumpAction,
    openProfileSummaryAction,
    resizeShortcut,
    moveShortcut,
    snapShortcut,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
};

// One item of the menu as plain data, so the whole menu can be checked without a window.
// Modifiers follow Qt's mapping of the usual symbols: ⌘ Ctrl, ⌥ Alt, ⌃ Meta, ⇧ Shift.
struct MenuEntry {
    enum class Kind { item, separator, submenu };
    Kind kind = Kind::item;
    QString title;
    int key = 0; // a Qt::Key; 0 for an item without a key equivalent
    Qt::KeyboardModifiers modifiers;
    MenuCommand command = MenuCommand::none;
    int tag = 0;
    // Answers only to its key: kept out of the visible menu (Qt would switch a hidden action's
    // shortcut off) but still a shortcut of every note window.
    bool hidden = false;
    bool checkable = false;
    bool checked = false;
    QList<MenuEntry> items; // of a submenu

    QKeySequence shortcut() const;
};

// Tags of the three items whose title and state follow the key note each time the menu opens.
inline constexpr int chatItemTag = 9001;
inline constexpr int rollupItemTag = 9002;
inline constexpr int profileItemTag = 9003;

// The three top-level menus in order: the application menu (titled with the application's name),
// "메모" and "편집". The language submenu checks the item of `phraseLang` ("ko" or "en").
QList<MenuEntry> applicationMenuTable(const QString& phraseLang);

// Every item with a key equivalent, hidden ones included, depth first in menu order.
QList<MenuEntry> keyedEntries(const QList<MenuEntry>& menus);

// A key combination as text: the modifier names (cmd, ctrl, option, shift) sorted, joined with "+",
// then "+" and the key in lower case: cmd+shift+z, ctrl+option+shift+left.
QString keyCombo(const QString& key, QStringList modifierNames);
QString keyCombo(const MenuEntry& e);
QString keyCombo(QKeyCombination k);

// How many texts of the list repeat an earlier one.
int duplicateCount(const QStringList& combos);
