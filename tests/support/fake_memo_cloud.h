#pragma once

#include "support/fake_service_server.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

// A memo cloud with state, on a fake server's "memo" and "idp" prefixes. Tokens are
// "owner.expiry.serial" and are refused (401 with "error") when unknown or expired. Per owner and
// key it keeps items stamped with its own clock (strictly increasing). A push answers "ok" and all
// of the key's items; a pushed text that differs from a stored one newer than its "baseTs" (or
// without one) is merged, both sides' lines kept, with "mergedAt" and "mergedFrom". A deletion
// removes the id under every key unless the stored copy is newer. Thread-safe: the server's thread
// answers, tests read.
// Strict (keepOnlyItemFields): each stored item keeps the memo item's own fields and nothing a client
// adds beside them, as a cloud outside the project may; the pushing device is still remembered for
// "mergedFrom", never returned.
class FakeMemoCloud {
public:
    explicit FakeMemoCloud(FakeServiceServer& server);
    ~FakeMemoCloud();

    QString memoBase() const { return server_.serviceBase("memo"); }
    QString idpBase() const { return server_.serviceBase("idp"); }

    // The clock of the stored times (seconds since 1970); the wall clock unless set.
    void setClock(std::function<double()> now);
    // A token the cloud accepts until `expiry`.
    QString issueToken(const QString& owner, double expiry);
    // The log-in of the identity prefix: this password gives a token valid `tokenLifetime` seconds.
    void setPassword(const QString& owner, const QString& password);
    double tokenLifetime = 3600;

    // Keeps only the memo item's own fields of each pushed item from now on.
    void keepOnlyItemFields(bool strict = true);
    // The memo item's own fields (their keys), the only ones a strict cloud keeps.
    static const QStringList itemFields;

    enum class Mode { normal, refuse, unavailable };
    void setMode(Mode mode);
    // Merge requests (push or pull) for this key answer 503 until cleared.
    void failKey(const QString& key, bool failing = true);
    // The next `count` merge requests are applied and then left without a reply.
    void dropRepliesAfterApplying(int count);
    // The next `count` merge pushes arrive twice (both applied, one answered).
    void duplicateNextMerges(int count);
    // The next merge push is applied at once and answered `ms` later.
    void answerNextMergeLate(int ms);
    // Pull requests for this key are answered as the cloud stood when they came, but the answer
    // (a failure included, see failKey) waits until releasePulls: a set whose reply is slow.
    void holdPulls(const QString& key, bool holding = true);
    int heldPulls(const QString& key) const; // waiting now
    int releasePulls(const QString& key);    // how many answers went

    QList<QJsonObject> items(const QString& owner, const QString& key) const;
    QJsonObject item(const QString& owner, const QString& key, const QString& id) const;
    QStringList keys(const QString& owner) const;
    int mergePosts() const; // pushes received (the set registry's included)
    // Every note id that a merge request (the set registry's aside) carried, as an item or a deletion,
    // with the token of another account than the note's, accepted or not: "id with u2's token (u1's
    // note)". `ownerOf` names a note's account, or nobody: such a note is the account's whose token
    // first carried it. A record of a note's move out counts as the note.
    QStringList
    notesSentWithAnotherAccountsToken(const std::function<QString(const QString& id)>& ownerOf) const;
    int mergePostsTo(const QString& key) const;
    // The merge requests of one method ("GET", "POST") for one key answered so far, and the bytes of
    // their answers' bodies.
    struct Answers {
        int count = 0;
        qint64 bytes = 0;
    };
    Answers answered(const QByteArray& method, const QString& key) const;

    // The merge rule over two texts: the stored lines, then the pushed lines the stored text lacks.
    static QString mergeLines(const QString& stored, const QString& pushed);

private:
    FakeReply memo(const ReceivedRequest& req);
    FakeReply held(const ReceivedRequest& req, const FakeReply& reply) const;
    FakeReply idp(const ReceivedRequest& req);
    std::optional<QString> ownerOf(const ReceivedRequest& req, double now) const;
    double stamp(double now);

    FakeServiceServer& server_;
    mutable QMutex lock_; // guards everything below
    std::function<double()> now_;
    double lastTs_ = 0;
    int serial_ = 0;
    QHash<QString, double> tokens_;                            // token -> expiry
    QHash<QString, QString> passwords_;                        // owner -> password
    QHash<QString, QHash<QString, QList<QJsonObject>>> store_; // owner -> key -> items
    Mode mode_ = Mode::normal;
    bool strict_ = false;
    QHash<QString, QString> devices_; // owner + key + id -> the device that pushed the stored copy
    int drops_ = 0;
    int dups_ = 0;
    int lateMs_ = 0;
    QSet<QString> failingKeys_;
    QSet<QString> heldKeys_; // of pulls
    int posts_ = 0;
    QHash<QString, int> postsByKey_;
    QHash<QByteArray, Answers> answers_; // by method and key
    struct Carried {
        QString owner; // of the token, as its text names it
        QStringList ids;
    };
    QList<Carried> carried_; // per merge request, in the order received
};
