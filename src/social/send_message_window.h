#pragma once

#include "core/exchange_records.h"
#include "notes/note_host.h"
#include "social/social_widgets.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class StickyController;

// Sends one note to a friend: its text as a message, or the whole note as a sticker. Lists the
// friends with quick find, searches users to ask as friends, and accepts the requests received.
// Owns its window; the application keeps one at a time and deletes the previous one. It belongs to the
// account logged in when it opened: under another account (or none) it acts no more and ends.
class SendMessageWindowController : public QObject {
    Q_OBJECT
public:
    SendMessageWindowController(NoteHost* app, StickyController* note, SendMode mode, QObject* parent = nullptr);
    ~SendMessageWindowController() override;

    void show();
    void loadFriends();
    void loadPending();
    void setStatus(const QString& text);
    // The account is gone or another one: the window closes and forgets what it read.
    void endSession();

    // The controls' actions.
    void applyFriendFilter();
    void doSearch();
    void pickPeer(const QString& id);
    void addFriendRow(const QString& id);
    void acceptRow(const QString& id);
    void doSend();

    QWidget* window = nullptr;
    QLineEdit* peerField = nullptr;
    QLineEdit* searchField = nullptr;
    QLabel* statusLabel = nullptr;
    SocialUi::List friendsBox, resultsBox, pendingBox;
    QPointer<NoteHost> app;
    QPointer<StickyController> note;
    SendMode mode;
    QSet<QString> friendIDs;
    QString selectedPeer;
    QList<LumoraUser> allFriends;
    QLineEdit* friendFilterField = nullptr;
    QPushButton* searchButton = nullptr;
    QPushButton* sendButton = nullptr;
    QString account; // the messenger id logged in when the window opened

private:
    enum class RowKind { pick, add, accept };
    void fillBox(SocialUi::List& box, const QList<LumoraUser>& users, RowKind kind);
    // What goes out, read from the note (or, once the note is gone, from what it last held).
    struct Outgoing {
        QString noteId;
        NoteData snapshot;
    };
    void sendToRoom(const QString& room, const Outgoing& out);
    void sessionRefused(const QString& token);
    // Whether the account the window opened with is still the one logged in; ends the window if not.
    bool sessionStillMine();
};
