#pragma once

#include "core/exchange_records.h"
#include "core/transfer_press.h"
#include "features/transfer_question.h"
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
class QMessageBox;
class QPushButton;
class StickyController;

// Sends a whole amount of one wallet asset to a friend. Every key is kept in `UnsettledTransfers`
// until its transfer settles; "송금" on an unchanged form after an unconfirmed outcome resends the key
// the window sent with, a press that matches an unsettled transfer from elsewhere asks whether it is a
// repeat, and a transfer settled elsewhere shows here too. "송금" does nothing while its transfer is in
// flight, and says so after a confirmed success until the form changes. The window belongs to the
// account logged in when it opened: under another account (or none) it pays nothing and ends. Owns
// its window.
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
    QString account; // the messenger id logged in when the window opened
    // The transfer the form last sent and the count of form changes then; it counts while they match.
    std::optional<SentTransfer> sent;
    int formChanges = 0, sentAtChange = 0;
    QString inFlight; // the key whose answer the window awaits
    // The open question whether the press repeats an unsettled transfer (its intent and key).
    std::optional<SentTransfer> asked;
    QPointer<QMessageBox> question;

private:
    void setStatus(const QString& text);
    void send(const WalletIntent& intent, const QString& key, bool resent);
    void sendNew(const WalletIntent& intent);
    void answered(const WalletIntent& intent, const QString& key, TransferChoice choice);
    void heardSettlement(const UnsettledTransfers::Settlement& settled);
};
