// Moving a note to another set from its link menu, and the prompt for a new set.
#include "account/lumora_session.h"
#include "account/note_sets.h"
#include "account/set_move_menu.h"
#include "app/app_delegate.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QAction>
#include <QMenu>
#include <QVariantMap>

namespace {

// A set name from elsewhere (the cloud's registry) shown as it is: "&" would mark a shortcut key.
QString menuText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

QAction* AppDelegate::buildSetMoveMenuItem(StickyController* note, QMenu* parent) {
    auto* sets = new QMenu(QStringLiteral("세트로 이동"), parent);
    for (const SetMoveEntry& e : setMoveEntries(note->fields.setName, hostSetName(), LoadedSets::get())) {
        QAction* item = sets->addAction(menuText(e.title));
        item->setCheckable(true);
        item->setChecked(e.checked);
        QVariantMap data{{QStringLiteral("noteId"), note->id}};
        if (e.setName) data.insert(QStringLiteral("setName"), *e.setName);
        item->setData(data);
        connect(item, &QAction::triggered, this, [this, item] { setMoveMenuPicked(item); });
    }
    sets->addSeparator();
    QAction* fresh = sets->addAction(QStringLiteral("새 세트…"));
    fresh->setData(note->id);
    connect(fresh, &QAction::triggered, this, [this, fresh] { setMoveMenuNewSet(fresh); });
    sets->menuAction()->setEnabled(LumoraSession::shared().memoToken.has_value());
    return sets->menuAction();
}

void AppDelegate::setMoveMenuPicked(QAction* item) {
    if (!item) return;
    const QVariantMap data = item->data().toMap();
    const QVariant id = data.value(QStringLiteral("noteId"));
    StickyController* target = id.typeId() == QMetaType::QString ? note(id.toString()) : nullptr;
    if (!target) return; // closed while the menu was open
    const QVariant set = data.value(QStringLiteral("setName"));
    const std::optional<QString> setName =
        set.typeId() == QMetaType::QString ? std::optional<QString>(set.toString()) : std::nullopt;
    // The badge shows the set at once rather than at the next layout of the header.
    if (moveNoteToSet(target, setName)) target->layoutHeader();
}

void AppDelegate::setMoveMenuNewSet(QAction* item) {
    if (!item || item->data().typeId() != QMetaType::QString) return;
    const QString id = item->data().toString();
    StickyController* target = note(id);
    if (!target) return;
    NewSetPrompt::present(target->window, [this, id](const QString& typed) { newSetNamed(id, typed); });
}

void AppDelegate::newSetNamed(const QString& noteId, const QString& typed) {
    // The note may have been closed while the prompt was open.
    StickyController* target = note(noteId);
    if (!target) return;
    const std::optional<QString> name = newSetNameFrom(typed);
    if (!name) return; // the prompt said why and stayed open
    if (!moveNoteToSet(target, name)) return;
    // Loaded here, so this computer keeps pulling the set it just made.
    if (name != hostSetName()) LoadedSets::add(*name);
    target->layoutHeader();
}
