#pragma once

#include "core/exchange_records.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QVBoxLayout;
class QWidget;

// The sticker inbox: what the last poll with items brought, as friends' stickers (open all, or
// later) and strangers' (open, or refuse for good). It opens by itself on a poll, so it never takes
// the keyboard: it is raised without activation and has no default button.
class InboxWindowController : public QObject {
    Q_OBJECT
public:
    // `spawn` turns one received item into a note; the controller holds nothing else of the application.
    using Spawn = std::function<void(const StickerInboxItem&)>;
    InboxWindowController(Spawn spawn, QObject* parent = nullptr);
    ~InboxWindowController() override;

    // The items a poll of `account` brought.
    void show(const QList<StickerInboxItem>& items, const QString& account);
    // The account is gone or another one: its items go and the window closes.
    void endSession();

    void openAllFriend();
    void laterFriend();
    void openAllStranger();
    void dismissStranger();

    QWidget* window = nullptr;
    QLabel* statusLabel = nullptr;
    QWidget* contentBox = nullptr;
    QList<StickerInboxItem> friendItems;
    QList<StickerInboxItem> strangerItems;
    QString account; // whose items the lists hold

private:
    void rebuild();
    // Whether the lists belong to the account logged in now; ends the window if not.
    bool sessionStillMine();
    void ack(const QList<StickerInboxItem>& items);
    QWidget* groupRow(const QString& title, const QString& left, void (InboxWindowController::*leftAction)(),
                      const QString& right, void (InboxWindowController::*rightAction)());
    Spawn spawn_;
    QVBoxLayout* rows_ = nullptr;
};

// The poll of the inbox timer: nothing without a messenger token; items found go to the inbox window,
// which `ensure` makes on first need. A failure is only logged.
void pollStickerInbox(QObject* owner, std::function<InboxWindowController*()> ensure);
