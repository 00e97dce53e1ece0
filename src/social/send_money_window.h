#pragma once

#include "core/exchange_records.h"
#include "core/unsettled_transfers.h"
#include "notes/note_host.h"
#include "social/social_widgets.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StickyController;

// Sends a whole amount of one wallet asset to a friend. A transfer is sent with the key kept for the
// same intent in `UnsettledTransfers`, so a retry after an unconfirmed outcome never pays twice,
// whichever window sends it and whenever. "송금" does nothing while its transfer is in flight, nor
// after a confirmed success until the form changes. The window belongs to the account logged in
// when it opened: under another account (or none) it pays nothing and ends. Owns its window.
class SendMoneyWindowController : public QObject {
    Q_OBJECT
public:
    SendMoneyWindowController(NoteHost* app, StickyController* note, QObject* parent = nullptr);
    ~SendMoneyWindowController() override;

    void show();
    void loadFriends();
    void applyFriendFilter();
    void pickTo(const QString& id);
    void refreshBalance();
    void doSend();
    // The account is gone or another one: the window closes and forgets what it read.
    void endSession();

    // (label, code) of each asset, in the popup's order.
    static const QList<QPair<QString, QString>>& assets();
    QString selectedAssetCode() const;

    QWidget* window = nullptr;
    QLineEdit* toField = nullptr;
    QLineEdit* friendFilterField = nullptr;
    SocialUi::List friendsBox;
    QList<LumoraUser> allFriends;
    QSet<QString> friendIDs;
    QString selectedTo;
    QLineEdit* amountField = nullptr;
    QLineEdit* memoField = nullptr;
    QComboBox* assetPopup = nullptr;
    QLabel* balanceLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* sendButton = nullptr;
    QPointer<NoteHost> app;
    QPointer<StickyController> note;
    QString currentIdem; // the key of the last transfer sent from this window
    QString account;     // the messenger id logged in when the window opened
    bool sending = false;
    std::optional<WalletIntent> justPaid; // confirmed, and the form unchanged since

private:
    void setStatus(const QString& text);
};
