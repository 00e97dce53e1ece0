/*
 * Checks how a URL string becomes a request, and what the app does with that request. The first
 * test feeds a table of URLs to readURLRequest and compares the one result field that matters for
 * each kind: text, feature and page, or log line. The second passes URLs to a RecordingApp through
 * openedWith and lets the event loop run, since notes appear only there.
 */
#include "app/url_scheme.h"
#include "notes/note_views.h"
#include "support/fake_screens.h"
#include "support/recording_app.h"

#include <QTest>
#include <gtest/gtest.h>

TEST(URLScheme, GrammarOfActionsAndQueryValues) {
    struct Case {
        const char* name;
        const char* url;
        URLRequest::Kind kind;
        const char* value; // the text, the kind, or the log line
        // Rows that expect an add or a refusal leave this out; only feature rows compare it.
        const char* page = "";
    } cases[] = {
        {"percent-encoded Hangul", "zovidarodode://add?text=%EC%95%88%EB%85%95", URLRequest::Kind::add,
         "안녕"},
        {"no text is an empty note", "zovidarodode://add", URLRequest::Kind::add, ""},
        {"a key without a value takes the default", "zovidarodode://add?text", URLRequest::Kind::add, ""},
        {"the first item counts", "zovidarodode://add?text=a&text=b", URLRequest::Kind::add, "a"},
        {"a plus sign stays a plus sign", "zovidarodode://add?text=1+1%3D2", URLRequest::Kind::add, "1+1=2"},
        {"other keys are ignored", "zovidarodode://add?x=1&text=b", URLRequest::Kind::add, "b"},
        {"action from the path", "zovidarodode:add?text=p", URLRequest::Kind::add, "p"},
        {"action from a path with slashes", "zovidarodode:///add/?text=q", URLRequest::Kind::add, "q"},
        {"the scheme is not looked at", "other://add?text=r", URLRequest::Kind::add, "r"},
        {"text is data, never markup or a link",
         "zovidarodode://add?text=%3Cb%3Ex%3C/b%3E%20file:///etc/passwd", URLRequest::Kind::add,
         "<b>x</b> file:///etc/passwd"},
        {"feature with its page", "zovidarodode://feature?kind=remote&page=log", URLRequest::Kind::feature,
         "remote", "log"},
        {"feature page defaults to main", "zovidarodode://feature?kind=wallet", URLRequest::Kind::feature,
         "wallet", "main"},
        {"unsupported kind", "zovidarodode://feature?kind=confirm", URLRequest::Kind::refused,
         "zovidarodode://feature 미지원 kind: confirm"},
        {"a kind that forges a log line or holds a NUL", "zovidarodode://feature?kind=x%0A2026%20ok%0D%00y",
         URLRequest::Kind::refused, "zovidarodode://feature 미지원 kind: x 2026 ok \uFFFDy"},
        {"an action that forges a log line", "zovidarodode:///a%0Ab", URLRequest::Kind::refused,
         "zovidarodode:// 미지원 액션: a b"},
        {"no kind", "zovidarodode://feature", URLRequest::Kind::refused,
         "zovidarodode://feature 미지원 kind: "},
        {"the action is compared case and all", "zovidarodode://ADD?text=x", URLRequest::Kind::refused,
         "zovidarodode:// 미지원 액션: ADD"},
        {"unknown action", "zovidarodode://open?id=x", URLRequest::Kind::refused,
         "zovidarodode:// 미지원 액션: open"},
        {"a broken escape is no URL", "zovidarodode://add?text=%E", URLRequest::Kind::refused,
         "zovidarodode:// URL 파싱 실패"},
        {"bytes that are no UTF-8", "zovidarodode://add?text=%FF", URLRequest::Kind::refused,
         "zovidarodode:// URL 파싱 실패"},
        {"no scheme", "add?text=x", URLRequest::Kind::refused, "zovidarodode:// URL 파싱 실패"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table holds UTF-8 bytes, so both the URL and the expected value are decoded
        // explicitly. Escapes such as %00 are still plain characters here and do not end the C
        // string.
        const URLRequest r = readURLRequest(QString::fromUtf8(c.url));
        // A wrong kind ends the whole test, because the switch below reads the field belonging to
        // the expected kind.
        ASSERT_EQ(r.kind, c.kind);
        const QString want = QString::fromUtf8(c.value);
        switch (c.kind) {
        case URLRequest::Kind::add:
            EXPECT_EQ(r.text, want);
            break;
        case URLRequest::Kind::feature:
            // The parsed kind is turned back into its URL word, so "remote" has to survive the
            // round trip.
            EXPECT_EQ(schemeCode(r.featureKind), want);
            EXPECT_EQ(r.page, QString::fromUtf8(c.page));
            break;
        case URLRequest::Kind::refused:
            EXPECT_EQ(r.logLine, want);
            break;
        }
    }
    // Page "log" is not enough by itself; the kind must be remote too.
    EXPECT_TRUE(readURLRequest("zovidarodode://feature?kind=remote&page=log").opensRemoteLog());
    EXPECT_FALSE(readURLRequest("zovidarodode://feature?kind=wallet&page=log").opensRemoteLog());
}

// A handed-over "add" makes one note from the event loop, with the text as plain text; anything
// refused makes none.
TEST(URLScheme, AddMakesANoteWithThePlainText) {
    FakeScreens screens({ScreenInfo{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}}});
    RecordingApp app;
    // Refused for its upper-case action. It goes first, so a note made from it would show as a
    // second note or as the text "x" in notes[0].
    app.openedWith("zovidarodode://ADD?text=x");
    app.openedWith("zovidarodode://add?text=%3Ch1%3E%EC%95%88%3C/h1%3E%0A%EB%91%98");
    EXPECT_TRUE(app.notes.isEmpty()); // carried out from the event loop
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.notes.isEmpty(); }, 10000));
    // Guards the notes[0] reads below.
    ASSERT_EQ(app.notes.size(), 1);
    // Had the text been loaded as HTML, toPlainText would have lost the h1 tags. The %0A stays a
    // line break here, unlike in a log line.
    EXPECT_EQ(app.notes[0]->textView->toPlainText(), "<h1>안</h1>\n둘");
    EXPECT_EQ(app.notes[0]->data().text, "<h1>안</h1>\n둘");
}
