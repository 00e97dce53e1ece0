#include "core/note_codec.h"
#include "core/palette.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// A key and its raw JSON value; a null value removes the key from the base note.
struct Edit {
    const char* key;
    const char* value;
};

const std::vector<Edit> baseNote = {
    {"id", R"("n1")"},
    {"text", R"("메모")"},
    {"r", "1"},
    {"g", "0.5"},
    {"b", "0.25"},
    {"a", "1"},
    {"displayUUID", R"("main")"},
    {"offsetX", "10"},
    {"offsetY", "-20.5"},
    {"width", "240"},
    {"height", "220"},
};

NoteData baseRecord() {
    NoteData n;
    n.id = "n1";
    n.text = QStringLiteral("메모");
    n.r = 1, n.g = 0.5, n.b = 0.25, n.a = 1;
    n.displayUUID = "main";
    n.offsetX = 10, n.offsetY = -20.5, n.width = 240, n.height = 220;
    return n;
}

QByteArray noteObject(const std::vector<Edit>& edits) {
    std::vector<Edit> fields = baseNote;
    for (const Edit& e : edits) {
        auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const Edit& f) { return qstrcmp(f.key, e.key) == 0; });
        if (it == fields.end())
            fields.push_back(e);
        else if (e.value)
            it->value = e.value;
        else
            fields.erase(it);
    }
    QByteArray out = "{";
    for (const Edit& f : fields) {
        if (out.size() > 1) out += ", ";
        out += '"' + QByteArray(f.key) + "\": " + f.value;
    }
    return out + "}";
}

QByteArray fileOf(const std::vector<Edit>& edits) {
    return "[" + noteObject(edits) + "]";
}

} // namespace

TEST(NoteCodec, DecodesEachFieldByItsTypeRules) {
    using Expect = std::function<void(NoteData&)>;
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        Expect expect; // null: the file must not decode
    };
    const Expect same = [](NoteData&) {};
    const Case cases[] = {
        {"only the required keys", {}, same},
        {"integers where floats are asked",
         {{"r", "0"}, {"width", "300"}},
         [](NoteData& n) { n.r = 0, n.width = 300; }},
        {"exponent forms",
         {{"offsetX", "1.5E2"}, {"offsetY", "-2e-1"}},
         [](NoteData& n) { n.offsetX = 150, n.offsetY = -0.2; }},
        {"fontSize null is absent", {{"fontSize", "null"}}, same},
        {"fontSize", {{"fontSize", "18.5"}}, [](NoteData& n) { n.fontSize = 18.5; }},
        {"fontSize as string", {{"fontSize", R"("14")"}}, nullptr},
        {"spaceID 3", {{"spaceID", "3"}}, [](NoteData& n) { n.spaceID = 3; }},
        {"spaceID 3.0", {{"spaceID", "3.0"}}, [](NoteData& n) { n.spaceID = 3; }},
        {"spaceID 1e2", {{"spaceID", "1e2"}}, [](NoteData& n) { n.spaceID = 100; }},
        {"spaceID 3.5", {{"spaceID", "3.5"}}, nullptr},
        {"spaceID 1e-400", {{"spaceID", "1e-400"}}, nullptr},
        {"spaceID as string", {{"spaceID", R"("3")"}}, nullptr},
        {"spaceOrderIndex int64 max exactly",
         {{"spaceOrderIndex", "9223372036854775807"}},
         [](NoteData& n) { n.spaceOrderIndex = std::numeric_limits<qint64>::max(); }},
        {"spaceOrderIndex int64 min",
         {{"spaceOrderIndex", "-9223372036854775808.00"}},
         [](NoteData& n) { n.spaceOrderIndex = std::numeric_limits<qint64>::min(); }},
        {"spaceOrderIndex beyond int64", {{"spaceOrderIndex", "9223372036854775808"}}, nullptr},
        {"spaceOrderIndex 1e19", {{"spaceOrderIndex", "1e19"}}, nullptr},
        {"collapsed true", {{"collapsed", "true"}}, [](NoteData& n) { n.collapsed = true; }},
        {"chatActive false is present", {{"chatActive", "false"}}, [](NoteData& n) { n.chatActive = false; }},
        {"collapsed 1", {{"collapsed", "1"}}, nullptr},
        {"terminalActive as string", {{"terminalActive", R"("true")"}}, nullptr},
        {"links",
         {{"links", R"(["a", "b"])"}},
         [](NoteData& n) {
             n.links = QStringList{"a", "b"};
         }},
        {"links empty is present", {{"links", "[]"}}, [](NoteData& n) { n.links = QStringList{}; }},
        {"links null", {{"links", "null"}}, same},
        {"links with a number", {{"links", R"(["a", 1])"}}, nullptr},
        {"links with null", {{"links", "[null]"}}, nullptr},
        {"links as string", {{"links", R"("a")"}}, nullptr},
        {"strings present",
         {{"terminalCWD", R"("")"}, {"setName", R"("일")"}},
         [](NoteData& n) { n.terminalCWD = "", n.setName = QStringLiteral("일"); }},
        {"setName as number", {{"setName", "1"}}, nullptr},
        {"id as number", {{"id", "1"}}, nullptr},
        {"text null", {{"text", "null"}}, nullptr},
        {"r as string", {{"r", R"("1")"}}, nullptr},
        {"r as boolean", {{"r", "true"}}, nullptr},
        {"unknown keys of any kind",
         {{"future", R"({"x": [1, {"y": null}], "z": "\u00e9"})"}, {"other", "-0.0"}},
         same},
        {"unknown key that is not JSON", {{"future", "NaN"}}, nullptr},
        {"a later duplicate wins", {{"fontSize", "12, \"fontSize\": null"}}, same},
        {"escapes",
         {{"text", R"("a\"b\\c\/d\n\t\u00e9\ud83d\ude00")"}},
         [](NoteData& n) { n.text = QString::fromUtf8("a\"b\\c/d\n\té😀"); }},
        {"a lone surrogate escape",
         {{"text", R"("\ud800")"}},
         [](NoteData& n) { n.text = QString(QChar(0xD800)); }},
        {"a raw control character", {{"text", "\"a\tb\""}}, nullptr},
        {"an unknown escape", {{"text", R"("\x41")"}}, nullptr},
        {"a short unicode escape", {{"text", R"("\u12")"}}, nullptr},
        {"invalid UTF-8", {{"text", "\"\xC3\x28\""}}, nullptr},
        {"overlong UTF-8", {{"text", "\"\xC0\xAF\""}}, nullptr},
        {"UTF-8 surrogate", {{"text", "\"\xED\xA0\x80\""}}, nullptr},
        {"a float beyond double", {{"width", "1e400"}}, nullptr},
        {"a float below double reads as zero", {{"width", "-1e-400"}}, [](NoteData& n) { n.width = -0.0; }},
        {"1.", {{"width", "1."}}, nullptr},
        {".5", {{"width", ".5"}}, nullptr},
        {"01", {{"width", "01"}}, nullptr},
        {"+1", {{"width", "+1"}}, nullptr},
        {"1e", {{"width", "1e"}}, nullptr},
        {"-", {{"width", "-"}}, nullptr},
        {"NaN", {{"width", "NaN"}}, nullptr},
        {"Infinity", {{"width", "Infinity"}}, nullptr},
        {"single quotes", {{"displayUUID", "'main'"}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NoteCodec::DecodedNotes got = NoteCodec::decodeNotes(fileOf(c.edits));
        if (!c.expect) {
            EXPECT_FALSE(got.ok);
            EXPECT_TRUE(got.notes.isEmpty());
            EXPECT_FALSE(got.error.isEmpty());
            continue;
        }
        ASSERT_TRUE(got.ok) << got.error.toStdString();
        ASSERT_EQ(got.notes.size(), 1);
        NoteData expected = baseRecord();
        c.expect(expected);
        EXPECT_EQ(got.notes[0], expected);
    }
}

TEST(NoteCodec, EveryRequiredKeyMissingOrNullFails) {
    for (const Edit& required : baseNote) {
        for (const char* value : {static_cast<const char*>(nullptr), "null"}) {
            const NoteCodec::DecodedNotes got = NoteCodec::decodeNotes(fileOf({{required.key, value}}));
            EXPECT_FALSE(got.ok) << required.key << (value ? " null" : " missing");
            EXPECT_TRUE(got.error.contains(QLatin1String(required.key))) << got.error.toStdString();
        }
    }
}

TEST(NoteCodec, FileShape) {
    const QByteArray good = noteObject({});
    const QByteArray missingText = noteObject({{"text", nullptr}});
    struct Case {
        QByteArray json;
        int notes; // -1: must fail
    } cases[] = {
        {"[]", 0},
        {" \n[\n]\n ", 0},
        {"\xEF\xBB\xBF[]", 0},
        {"[" + good + "," + good + "]", 2},
        {"[" + good + "," + missingText + "," + good + "]", -1},
        {"[" + good + ", 3]", -1},
        {"[" + good + ",]", -1},
        {"[" + good + "] x", -1},
        {"[" + good + "][]", -1},
        {"[" + good, -1},
        {good, -1},
        {"{}", -1},
        {"\"notes\"", -1},
        {"null", -1},
        {"", -1},
        {"   ", -1},
        {"not json", -1},
    };
    for (const Case& c : cases) {
        const NoteCodec::DecodedNotes got = NoteCodec::decodeNotes(c.json);
        SCOPED_TRACE(c.json.left(80).toStdString());
        EXPECT_EQ(got.ok, c.notes >= 0) << got.error.toStdString();
        EXPECT_EQ(got.notes.size(), std::max(c.notes, 0));
    }
    // Nesting inside an unknown key is refused past a sane depth instead of exhausting the stack.
    const QByteArray deep = fileOf({{"x", (QByteArray(100000, '[') + QByteArray(100000, ']')).constData()}});
    EXPECT_FALSE(NoteCodec::decodeNotes(deep).ok);
}

TEST(NoteCodec, SingleNote) {
    const NoteCodec::DecodedNote good = NoteCodec::decodeNote(noteObject({{"setName", R"("일")"}}));
    ASSERT_TRUE(good.ok) << good.error.toStdString();
    NoteData expected = baseRecord();
    expected.setName = QStringLiteral("일");
    EXPECT_EQ(good.note, expected);
    EXPECT_FALSE(NoteCodec::decodeNote(fileOf({})).ok);
    EXPECT_FALSE(NoteCodec::decodeNote(noteObject({{"collapsed", "0"}})).ok);

    const NoteCodec::Encoded encoded = NoteCodec::encodeNote(expected);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(NoteCodec::decodeNote(encoded.json).note, expected);
}

namespace {

NoteData everyOptionalPresent() {
    NoteData n;
    n.id = "8F14E45F-CEEA-467A-9575-4C3C4E5F8E2A";
    n.text = QString::fromUtf8(
        "첫 줄 \"인용\" \\ / 끝\n둘째 줄\t탭\r\n😀👍🏽 é \x01\x1f\x7f\u2028");
    n.r = 0.1, n.g = 1.0 / 3, n.b = 5e-324, n.a = 0.999999999999;
    n.displayUUID = "1E2D3C4B-0000-4000-8000-00000000ABCD";
    n.offsetX = -0.0, n.offsetY = 1.7976931348623157e308, n.width = 240.25, n.height = 1e-300;
    n.fontSize = 14;
    n.links = QStringList{"a", QStringLiteral("노트 링크"), ""};
    n.updatedAt = 1733990000.123456;
    n.chatActive = false;
    n.spaceID = std::numeric_limits<qint64>::max();
    n.spaceOrderIndex = std::numeric_limits<qint64>::min();
    n.collapsed = true;
    n.expandedHeight = 0;
    n.containsPrivateProfile = false;
    n.terminalActive = true;
    n.terminalCWD = "";
    n.setName = QStringLiteral("업무");
    return n;
}

} // namespace

TEST(NoteCodec, RoundTripKeepsEveryFieldAndAbsence) {
    NoteData emptyLinks = baseRecord();
    emptyLinks.links = QStringList{};
    const QList<NoteData> notes = {baseRecord(), everyOptionalPresent(), emptyLinks};

    const NoteCodec::Encoded encoded = NoteCodec::encodeNotes(notes);
    ASSERT_TRUE(encoded.ok) << encoded.error.toStdString();
    const NoteCodec::DecodedNotes decoded = NoteCodec::decodeNotes(encoded.json);
    ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
    EXPECT_EQ(decoded.notes, notes);
    EXPECT_TRUE(std::signbit(decoded.notes[1].offsetX)); // -0 == 0 would hide a lost sign

    // An independent reader sees the same file: standard escaping, pretty-printed, no nulls, and
    // absent fields are absent.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(encoded.json, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray array = doc.array();
    ASSERT_EQ(array.size(), 3);
    EXPECT_EQ(array[0].toObject().keys().size(), 11);
    EXPECT_EQ(array[1].toObject().size(), 23);
    const QJsonObject full = array[1].toObject();
    EXPECT_EQ(full["text"].toString(), notes[1].text);
    EXPECT_EQ(full["setName"].toString(), QStringLiteral("업무"));
    EXPECT_EQ(full["spaceID"].toInteger(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(array[2].toObject()["links"].toArray().size(), 0);
    EXPECT_FALSE(encoded.json.contains("null"));
    EXPECT_TRUE(encoded.json.contains("\n    \"id\": "));
    EXPECT_TRUE(encoded.json.contains(QStringLiteral("\"업무\"").toUtf8())); // Hangul stays readable

    // Lone surrogates have no UTF-8 form; they must still come back as they were.
    NoteData lone = baseRecord();
    lone.text = QString(QChar(0xDC00)) + "a" + QChar(0xD83D);
    lone.links = QStringList{QString(QChar(0xD800))};
    const NoteCodec::Encoded loneJson = NoteCodec::encodeNotes({lone});
    ASSERT_TRUE(loneJson.ok);
    EXPECT_EQ(NoteCodec::decodeNotes(loneJson.json).notes, QList<NoteData>{lone});

    const NoteCodec::Encoded empty = NoteCodec::encodeNotes({});
    ASSERT_TRUE(empty.ok);
    const NoteCodec::DecodedNotes none = NoteCodec::decodeNotes(empty.json);
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.notes.isEmpty());
}

TEST(NoteCodec, UnknownKeysAreDroppedOnTheNextSave) {
    const NoteCodec::DecodedNotes decoded = NoteCodec::decodeNotes(fileOf({{"futureKey", R"({"a": 1})"}}));
    ASSERT_TRUE(decoded.ok);
    const NoteCodec::Encoded encoded = NoteCodec::encodeNotes(decoded.notes);
    ASSERT_TRUE(encoded.ok);
    EXPECT_FALSE(encoded.json.contains("futureKey"));
}

TEST(NoteCodec, NonFiniteNumberFailsTheWholeEncoding) {
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* key;
        std::function<void(NoteData&)> spoil;
    } cases[] = {
        {"r", [&](NoteData& n) { n.r = nan; }},
        {"a", [&](NoteData& n) { n.a = -inf; }},
        {"offsetX", [&](NoteData& n) { n.offsetX = inf; }},
        {"height", [&](NoteData& n) { n.height = nan; }},
        {"fontSize", [&](NoteData& n) { n.fontSize = inf; }},
        {"updatedAt", [&](NoteData& n) { n.updatedAt = nan; }},
        {"expandedHeight", [&](NoteData& n) { n.expandedHeight = -inf; }},
    };
    for (const Case& c : cases) {
        NoteData spoilt = everyOptionalPresent();
        c.spoil(spoilt);
        const NoteCodec::Encoded encoded = NoteCodec::encodeNotes({baseRecord(), spoilt});
        EXPECT_FALSE(encoded.ok) << c.key;
        EXPECT_TRUE(encoded.json.isEmpty()) << c.key;
        EXPECT_TRUE(encoded.error.contains(QLatin1String(c.key))) << encoded.error.toStdString();
        EXPECT_FALSE(NoteCodec::encodeNote(spoilt).ok) << c.key;
    }
}

TEST(NoteCodec, ReplaceNonFiniteMendsOnlyWhatIsBroken) {
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();

    NoteData sound = everyOptionalPresent();
    EXPECT_TRUE(NoteCodec::replaceNonFinite(sound, 1000).isEmpty());
    EXPECT_EQ(sound, everyOptionalPresent());

    NoteData broken = everyOptionalPresent();
    broken.g = nan;
    broken.offsetY = -inf;
    broken.width = inf;
    broken.fontSize = nan;
    broken.updatedAt = inf;
    broken.expandedHeight = nan;
    const QStringList replaced = NoteCodec::replaceNonFinite(broken, 1000.5);
    EXPECT_EQ(replaced, (QStringList{"r", "g", "b", "a", "offsetY", "width", "fontSize", "updatedAt",
                                     "expandedHeight"}));

    NoteData expected = everyOptionalPresent();
    const Rgba first = PALETTE[0].color;
    expected.r = first.r, expected.g = first.g, expected.b = first.b, expected.a = first.a;
    expected.offsetY = 0;
    expected.width = 240;
    expected.fontSize = 14;
    expected.updatedAt = 1000.5;
    expected.expandedHeight.reset();
    EXPECT_EQ(broken, expected);
    EXPECT_TRUE(NoteCodec::encodeNotes({broken}).ok);
}

// Texts made of the characters that readers and writers like to change on the way: a byte-order
// mark at the start of a string or right after an escape, NUL, lone surrogates, line and paragraph
// separators, non-characters. Encoding what was decoded must give the same bytes back.
TEST(NoteCodec, AwkwardTextsSurviveEncodeDecodeEncode) {
    const QList<QChar> awkward = {QChar(0xFEFF), QChar(0),      QChar(0xD800), QChar(0xDC00), QChar(0x2028),
                                  QChar(0x2029), QChar(0xFDD0), QChar('\r'),   QChar('\n'),   QChar('"'),
                                  QChar('\\'),   QChar(0x1F),   QChar(u'메'),  QChar('a'),    QChar(0xFFFF)};
    quint32 seed = 20261212;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        QList<NoteData> notes;
        for (int n = 0; n < 3; ++n) {
            NoteData d = baseRecord();
            d.text.clear();
            const int length = int(next() % 12);
            for (int i = 0; i < length; ++i)
                d.text += awkward[int(next() % awkward.size())];
            if (next() % 2) d.text.prepend(QChar(0xFEFF));
            d.links = QStringList{QString(QChar(0xFEFF)) + "x", "\n" + QString(QChar(0xFEFF))};
            notes.append(d);
        }
        const NoteCodec::Encoded first = NoteCodec::encodeNotes(notes);
        ASSERT_TRUE(first.ok);
        const NoteCodec::DecodedNotes decoded = NoteCodec::decodeNotes(first.json);
        ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
        ASSERT_EQ(decoded.notes, notes);
        EXPECT_EQ(NoteCodec::encodeNotes(decoded.notes).json, first.json);
    }
    // The byte-order mark written raw (not escaped) at the start of a string is kept too.
    const QByteArray raw = fileOf({{"text", "\"\xEF\xBB\xBF"
                                            "a\\n\xEF\xBB\xBF"
                                            "b\""}});
    const NoteCodec::DecodedNotes rawDecoded = NoteCodec::decodeNotes(raw);
    ASSERT_TRUE(rawDecoded.ok);
    EXPECT_EQ(rawDecoded.notes[0].text, QString(QChar(0xFEFF)) + "a\n" + QChar(0xFEFF) + "b");
}
