#pragma once

#include "core/note_data.h"
#include "core/result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The failure value of every typed service call: the text shown to the user and a short code ("" when
// the service gave none).
struct MsgErr {
    QString text;
    QString code;

    explicit MsgErr(QString text_, QString code_ = {}) : text(std::move(text_)), code(std::move(code_)) {}
    QString description() const { return text; }
    friend bool operator==(const MsgErr&, const MsgErr&) = default;
};

// The computer's user-visible name as the memo cloud shows it to other devices; "맥" when the system
// gives none.
QString deviceName();
// The same name without that stand-in: the pretty host name, else the host name, else empty.
QString computerName();

// One note as the memo cloud merges it. The defaults are the ones a reply falls back to.
struct MemoMergeItem {
    QString id;
    double ts = 0; // the note's own last change (updatedAt), not a server time
    QString text;
    double r = 1.0, g = 0.96, b = 0.62, a = 1.0;
    double offsetX = 0, offsetY = 0;
    double width = 240, height = 220;
    double fontSize = 14;
    QStringList links;
    QString displayUUID = QStringLiteral("main");
    std::optional<qint64> spaceID;
    std::optional<qint64> spaceOrderIndex;
    std::optional<bool> collapsed;
    std::optional<double> expandedHeight;
    std::optional<double> baseTs;      // server time of the version a pushed change was made from
    std::optional<double> mergedAt;    // filled by the server
    std::optional<QString> mergedFrom; // filled by the server
    std::optional<QString> setName;    // travels in the merge key, never in the item
    // The cloud time of the version a move put the note in its set from (plus a little), carried by
    // every copy pushed under that set: a move made after seeing the moved copy carries a later one
    // than a copy left under the old set by a computer that had not seen the move. None: never moved.
    std::optional<double> setSince;

    // The dictionary of a merge request, with "device" added.
    QJsonObject toDict() const;
    // Lenient field by field; nothing only when "id" is not a string.
    static std::optional<MemoMergeItem> from(const QJsonObject& dict);
    static MemoMergeItem fromNote(const NoteData& note);
    NoteData toNoteData() const;

    friend bool operator==(const MemoMergeItem&, const MemoMergeItem&) = default;
};

// A note sent to a friend; its compact JSON text is the message body. Decoded strictly.
struct StickerBody {
    QString text;
    double r = 0, g = 0, b = 0, a = 1;
    double width = 0, height = 0;
    double fontSize = 14;
    std::optional<qint64> reply_to;
    std::optional<QStringList> attachments;

    // Fails (with a reason) when a number is not finite.
    Result<QByteArray, QString> encode() const;
    // Fails on a missing or null required key, a wrongly typed value anywhere, or text that is not a
    // JSON object; unknown keys are ignored.
    static Result<StickerBody, QString> decode(const QByteArray& json);

    friend bool operator==(const StickerBody&, const StickerBody&) = default;
};

// One entry of the sticker inbox: a friend's (room, seq, from, body) or a stranger's (rid).
struct StickerInboxItem {
    std::optional<QString> room;
    std::optional<qint64> seq;
    double ts = 0;
    std::optional<QString> from;
    bool friend_ = false; // "friend" on the wire
    std::optional<QString> body;
    std::optional<QString> rid;

    static std::optional<StickerInboxItem> fromDict(const QJsonObject& dict);

    friend bool operator==(const StickerInboxItem&, const StickerInboxItem&) = default;
};

// A messenger user as friend lists and searches return it.
struct LumoraUser {
    QString id;
    QString name;
    std::optional<QString> avatarHex; // "아바타색" on the wire, e.g. "#c05b2e"

    static std::optional<LumoraUser> from(const QJsonObject& dict);

    friend bool operator==(const LumoraUser&, const LumoraUser&) = default;
};
