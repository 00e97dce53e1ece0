/*
 * Pins down how notes, stickers, inbox entries, users and errors turn into records and back. Memo
 * items are read leniently: a field of the wrong type falls back alone, and only an id that is not
 * a string rejects the item. Sticker bodies are strict, so one bad known field fails the whole
 * decoding. Where whole structs are compared, a field that gets lost or swapped shows up without a
 * check of its own.
 */
#include "core/clock.h"
#include "core/exchange_records.h"
#include "core/memo_token.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Text that is not a JSON object gives an empty object here, so a slip in a test's JSON shows up
// as missing fields, not as a parse error.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Leaves updatedAt, collapsed, spaceID and expandedHeight untouched, so that each test can add
// just those it is about.
NoteData plainNote() {
    NoteData n;
    n.id = "N1";
    n.text = "제목\n본문";
    n.r = 0.5, n.g = 0.25, n.b = 0.125, n.a = 1;
    n.displayUUID = "ABC-DISPLAY";
    n.offsetX = 10.5, n.offsetY = -20;
    n.width = 300, n.height = 180;
    return n;
}

QStringList sortedKeys(const QJsonObject& o) {
    QStringList k = o.keys();
    k.sort();
    return k;
}

} // namespace

TEST(MemoMergeItem, DictHoldsOnlyPresentFieldsAndTheDevice) {
    NoteData n = plainNote();
    n.updatedAt = 1700000000.25;
    const QJsonObject plain = MemoMergeItem::fromNote(n).toDict();
    // Sixteen keys: baseTs is among them because updatedAt is set. Fields without a value are left
    // out, not written as null.
    QStringList expected{"id",    "ts",          "text",    "r",     "g",      "b",
                         "a",     "offsetX",     "offsetY", "width", "height", "fontSize",
                         "links", "displayUUID", "device",  "baseTs"};
    expected.sort();
    EXPECT_EQ(sortedKeys(plain), expected);
    EXPECT_TRUE(plain.value("links").isArray());
    EXPECT_FALSE(plain.value("device").toString().isEmpty());

    // Without updatedAt there is no baseTs either: exactly the 14 fixed keys plus "device".
    NoteData undated = plainNote();
    EXPECT_EQ(MemoMergeItem::fromNote(undated).toDict().size(), 15);

    NoteData rolled = plainNote();
    // False is a value of its own and must be written; if it were dropped, the reader could not
    // tell an open note from one whose state is not stated.
    rolled.collapsed = false;
    rolled.spaceID = 3;
    rolled.expandedHeight = 220;
    const QJsonObject d = MemoMergeItem::fromNote(rolled).toDict();
    ASSERT_TRUE(d.contains("collapsed"));
    EXPECT_EQ(d.value("collapsed"), QJsonValue(false));
    EXPECT_EQ(d.value("spaceID").toInteger(), 3);
    EXPECT_FALSE(d.contains("spaceOrderIndex"));

    // These three are read from incoming records but left out of outgoing ones, even when they
    // hold values.
    MemoMergeItem serverSide = MemoMergeItem::fromNote(rolled);
    serverSide.setName = "work";
    serverSide.mergedAt = 1;
    serverSide.mergedFrom = "other";
    const QJsonObject sd = serverSide.toDict();
    for (const char* key : {"setName", "mergedAt", "mergedFrom"})
        EXPECT_FALSE(sd.contains(key)) << key;

    // The move that put the note in its set travels with every copy pushed.
    MemoMergeItem moved = MemoMergeItem::fromNote(rolled);
    moved.setSince = 1700000000.125;
    EXPECT_EQ(moved.toDict().value("setSince"), QJsonValue(1700000000.125));
    EXPECT_EQ(MemoMergeItem::from(moved.toDict())->setSince, 1700000000.125);
}

TEST(MemoMergeItem, ReadingFallsBackFieldByField) {
    // The id has to be a string, but it may be empty. All other fields then take the values of a
    // default-made item.
    const auto bare = MemoMergeItem::from(parse(R"({"id":""})"));
    ASSERT_TRUE(bare);
    MemoMergeItem defaults;
    EXPECT_EQ(*bare, defaults);
    EXPECT_EQ(bare->displayUUID, "main");
    EXPECT_EQ(bare->width, 240);
    EXPECT_EQ(bare->g, 0.96);

    EXPECT_FALSE(MemoMergeItem::from(parse(R"({"id":5,"text":"x"})")));
    EXPECT_FALSE(MemoMergeItem::from(parse(R"({"text":"x"})")));

    // One record with many misfits, to show that each is settled alone: the string "300" is no
    // number, so width stays 240, while 2.7 and -1.9 are cut towards zero to 2 and -1.
    const auto m = MemoMergeItem::from(parse(R"({"id":"a","width":"300","spaceID":2.7,"spaceOrderIndex":-1.9,
        "collapsed":0,"baseTs":5,"ts":true,"links":["x",1],"text":7,"height":false,"device":"pc",
        "mergedAt":12.5,"mergedFrom":"맥북","setName":"home","expandedHeight":300,"fontSize":18,
        "setSince":"7"})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->width, 240);
    EXPECT_EQ(m->spaceID, 2);
    EXPECT_EQ(m->spaceOrderIndex, -1);
    EXPECT_EQ(m->collapsed, false);
    // toDict writes baseTs but reading ignores it, so the 5 in the record is dropped.
    EXPECT_FALSE(m->baseTs);
    // Booleans count as numbers in such fields: true gives ts 1, and false gives height 0 below,
    // not the default height.
    EXPECT_EQ(m->ts, 1);
    // One entry that is not a string empties the whole list; "x" is not kept.
    EXPECT_TRUE(m->links.isEmpty());
    EXPECT_EQ(m->text, "");
    EXPECT_EQ(m->height, 0);
    EXPECT_EQ(m->mergedAt, 12.5);
    EXPECT_EQ(m->mergedFrom, "맥북");
    EXPECT_EQ(m->setName, "home");
    EXPECT_EQ(m->expandedHeight, 300);
    EXPECT_EQ(m->fontSize, 18);
    EXPECT_FALSE(m->setSince);
    EXPECT_EQ(MemoMergeItem::from(parse(R"({"id":"a","setSince":7.5})"))->setSince, 7.5);

    // Whole numbers pass as flags, 5 as true and the 0 above as false. A fraction, a string or
    // null leaves the flag unset instead of false.
    struct FlagCase {
        const char* json;
        std::optional<bool> collapsed;
    } flags[] = {{R"({"id":"a","collapsed":true})", true},
                 {R"({"id":"a","collapsed":5})", true},
                 {R"({"id":"a","collapsed":0.5})", std::nullopt},
                 {R"({"id":"a","collapsed":"true"})", std::nullopt},
                 {R"({"id":"a","collapsed":null})", std::nullopt}};
    for (const auto& c : flags)
        EXPECT_EQ(MemoMergeItem::from(parse(c.json))->collapsed, c.collapsed) << c.json;

    // Integers the parser keeps exact stay exact; values beyond 64 bits are not read as some number.
    EXPECT_EQ(MemoMergeItem::from(parse(R"({"id":"a","spaceID":9007199254740993})"))->spaceID,
              9007199254740993LL);
    // The field stays unset; the value is not capped at the largest integer.
    EXPECT_FALSE(MemoMergeItem::from(parse(R"({"id":"a","spaceID":1e30})"))->spaceID);
}

TEST(MemoMergeItem, NoteConversions) {
    const double before = nowSeconds();
    const MemoMergeItem undated = MemoMergeItem::fromNote(plainNote());
    // A note without updatedAt is stamped with the current time during the conversion, so ts must
    // lie between two clock readings. With no earlier time to build on, baseTs stays unset.
    EXPECT_GE(undated.ts, before);
    EXPECT_LE(undated.ts, nowSeconds());
    EXPECT_FALSE(undated.baseTs);
    EXPECT_EQ(undated.fontSize, 14);
    EXPECT_TRUE(undated.links.isEmpty());

    // The numbers all differ, so two fields swapped on the way would break the comparison at the
    // end.
    MemoMergeItem full;
    full.id = "X";
    full.ts = 1785890000.5;
    full.text = "a\nb";
    full.r = 0.1, full.g = 0.2, full.b = 0.3, full.a = 0.9;
    full.offsetX = -5, full.offsetY = 7;
    full.width = 320, full.height = 26;
    full.fontSize = 20;
    full.links = {"p", "q"};
    full.displayUUID = "D";
    full.spaceID = 4;
    full.spaceOrderIndex = 1;
    full.collapsed = true;
    full.expandedHeight = 250;
    full.baseTs = 17;
    full.mergedAt = 9;
    full.mergedFrom = "dev";
    full.setName = "work";

    const NoteData note = full.toNoteData();
    EXPECT_EQ(note.updatedAt, full.ts);
    // The record has no place for these states, so a note made from it starts with them off.
    EXPECT_FALSE(note.chatActive);
    EXPECT_FALSE(note.containsPrivateProfile);
    EXPECT_FALSE(note.terminalActive);
    EXPECT_FALSE(note.terminalCWD);

    // What the round trip changes: a note does not carry mergedAt and mergedFrom, so both are
    // lost, and ts travels as updatedAt, from which fromNote also sets baseTs, replacing 17 with
    // 1785890000.5.
    MemoMergeItem expected = full;
    expected.mergedAt.reset();
    expected.mergedFrom.reset();
    expected.baseTs = full.ts;
    EXPECT_EQ(MemoMergeItem::fromNote(note), expected);
}

TEST(StickerBody, RoundTripAndStrictDecoding) {
    StickerBody s{
        "한글 🍀\n둘째 줄 \"따옴표\"", 1.0, 0.96, 0.62, 1.0, 240, 220, 14, std::nullopt, std::nullopt};
    const auto plain = s.encode();
    ASSERT_TRUE(plain.ok());
    // The sticker's text has a line feed too, but JSON writes it as an escape, so a raw one could
    // come only from indented output.
    EXPECT_FALSE(plain.value().contains('\n')); // compact
    EXPECT_FALSE(plain.value().contains("reply_to"));
    EXPECT_FALSE(plain.value().contains("attachments"));
    const auto back = StickerBody::decode(plain.value());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), s);

    // This is 2^53 + 1, which a double cannot hold: on the way through one it would turn into
    // 9007199254740992 and the comparison would fail.
    s.reply_to = 9007199254740993LL;
    s.attachments = QStringList{"blob:abc"};
    const auto withReply = StickerBody::decode(s.encode().value());
    ASSERT_TRUE(withReply.ok());
    EXPECT_EQ(withReply.value(), s);

    StickerBody bad = s;
    // JSON has no infinity or NaN, and Qt writes null for them, which a strict reader refuses as a
    // number; encoding must fail instead of sending such a body.
    bad.width = qInf();
    EXPECT_FALSE(bad.encode().ok());
    bad = s;
    bad.r = qQNaN();
    EXPECT_FALSE(bad.encode().ok());

    const char* base = R"("text":"t","r":1,"g":1,"b":1,"a":1,"width":2,"height":3,"fontSize":14)";
    // The extra text brings its own leading comma, since base holds bare members without braces.
    const auto with = [&](const char* extra) { return QByteArray("{") + base + extra + "}"; };
    // Null means the same as absent for the two optional fields, and unknown keys are ignored.
    EXPECT_TRUE(StickerBody::decode(with(R"(,"reply_to":null,"attachments":null,"other":[1])")).ok());
    // A whole number written as 3.0 is accepted, while 2.5 below is refused and not cut to 2.
    EXPECT_EQ(StickerBody::decode(with(R"(,"reply_to":3.0)")).value().reply_to, 3);
    // Each body breaks one rule of an otherwise valid one, except the last two, which are no JSON
    // object at all.
    const QByteArray failing[] = {
        with(R"(,"reply_to":2.5)"),
        with(R"(,"reply_to":"2")"),
        with(R"(,"reply_to":1e30)"),
        with(R"(,"attachments":["a",1])"),
        with(R"(,"attachments":"a")"),
        R"({"r":1,"g":1,"b":1,"a":1,"width":2,"height":3,"fontSize":14})",
        R"({"text":null,"r":1,"g":1,"b":1,"a":1,"width":2,"height":3,"fontSize":14})",
        R"({"text":"t","r":"1","g":1,"b":1,"a":1,"width":2,"height":3,"fontSize":14})",
        R"({"text":"t","r":true,"g":1,"b":1,"a":1,"width":2,"height":3,"fontSize":14})",
        R"({"text":"t","r":1,"g":1,"b":1,"a":1,"width":2,"height":3})",
        R"([{"text":"t"}])",
        "not json",
    };
    for (const QByteArray& f : failing)
        EXPECT_FALSE(StickerBody::decode(f).ok()) << f.toStdString();
}

TEST(StickerInboxItem, FriendAndStrangerEntries) {
    const auto friendItem = StickerInboxItem::fromDict(
        parse(R"({"friend":true,"seq":5,"room":"r1","from":"kim","body":"{}","rid":"x","ts":12.5})"));
    ASSERT_TRUE(friendItem);
    // The rid is dropped for a friend, whose entry is known by room and seq.
    EXPECT_EQ(*friendItem, (StickerInboxItem{"r1", 5, 12.5, "kim", true, "{}", std::nullopt}));

    // For a stranger only the rid is kept: room, seq, sender and body are discarded although the
    // record has them.
    const auto stranger = StickerInboxItem::fromDict(
        parse(R"({"friend":false,"rid":"s1","room":"r","seq":3,"from":"x","body":"b"})"));
    ASSERT_TRUE(stranger);
    EXPECT_EQ(*stranger,
              (StickerInboxItem{std::nullopt, std::nullopt, 0, std::nullopt, false, std::nullopt, "s1"}));

    // The number 1 counts as true, and seq 7.9 is cut to 7.
    EXPECT_EQ(
        StickerInboxItem::fromDict(parse(R"({"friend":1,"seq":7.9,"room":"r","from":"f","body":"b"})"))->seq,
        7);
    // A friend's entry needs a room, a sender, a body and a seq that is neither negative nor
    // beyond 64 bits. Without a true friend flag, a non-empty string rid is needed instead.
    const char* nothing[] = {
        R"({"friend":true,"seq":-1,"room":"r","from":"f","body":"b"})",
        R"({"friend":true,"seq":5,"room":"r","from":"f"})",
        R"({"friend":true,"seq":"5","room":"r","from":"f","body":"b"})",
        R"({"friend":true,"seq":1e300,"room":"r","from":"f","body":"b"})",
        R"({"friend":false,"rid":""})",
        R"({"friend":2,"seq":5,"room":"r","from":"f","body":"b"})", // not a friend, and no rid
        R"({"rid":5})",
    };
    for (const char* json : nothing)
        EXPECT_FALSE(StickerInboxItem::fromDict(parse(json))) << json;
}

TEST(LumoraUser, NameFallsBackToTheId) {
    EXPECT_EQ(LumoraUser::from(parse(R"({"id":"kim"})")), (LumoraUser{"kim", "kim", std::nullopt}));
    EXPECT_EQ(LumoraUser::from(parse(R"({"id":"kim","name":"김","아바타색":"#c05b2e"})")),
              (LumoraUser{"kim", "김", "#c05b2e"}));
    // Wrong types count as absent: the name falls back to the id and the colour stays unset, while
    // a wrong id below rejects the user.
    EXPECT_EQ(LumoraUser::from(parse(R"({"id":"kim","name":3,"아바타색":7})")),
              (LumoraUser{"kim", "kim", std::nullopt}));
    EXPECT_FALSE(LumoraUser::from(parse(R"({"id":1,"name":"x"})")));
}

TEST(MsgErr, TextIsItsDescription) {
    const MsgErr e("동기화 저장 실패");
    EXPECT_EQ(e.code, "");
    EXPECT_EQ(e.description(), "동기화 저장 실패");
    // The code comes second and is optional; with the text alone it stays empty.
    EXPECT_EQ(MsgErr("x", "dup").code, "dup");
}
