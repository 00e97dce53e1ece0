#include "forms/confirm_sticker.h"
#include "forms/form_tokens.h"
#include "notes/note_views.h"
#include "support/recording_app.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

TEST(FormTokens, HitTestAroundTheFirstOccurrence) {
    QPlainTextEdit view;
    view.resize(400, 200);
    view.setPlainText(QStringLiteral("버튼은 <확인>\n\n<확인>  <취소>"));
    view.show();
    const auto grown = formTokenRect(&view, QStringLiteral("<확인>"));
    ASSERT_TRUE(grown);
    // The glyphs themselves, as the grown rectangle minus its margins.
    const QRectF glyphs = grown->adjusted(4, 3, -4, -3);
    ASSERT_GT(glyphs.width(), 10);
    const double midY = glyphs.center().y(), midX = glyphs.center().x();
    struct Case {
        const char* name;
        QPointF at;
        bool hit;
    } cases[] = {
        {"middle", {midX, midY}, true},
        {"3 pt above", {midX, glyphs.top() - 3}, true},
        {"4 pt left", {glyphs.left() - 4, midY}, true},
        {"5 pt left", {glyphs.left() - 5, midY}, false},
        {"4 pt right", {glyphs.right() + 4, midY}, true},
        {"4 pt below", {midX, glyphs.bottom() + 4}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formTokenHit(&view, QStringLiteral("<확인>"), c.at), c.hit);
    }
    // Only the first occurrence reacts: the later one, on the third line, is ordinary text.
    const auto later = formTokenRect(&view, QStringLiteral("<취소>"));
    ASSERT_TRUE(later);
    EXPECT_GT(later->top(), grown->bottom());
    const QPointF secondConfirm(later->left() - 30, later->center().y());
    EXPECT_FALSE(formTokenHit(&view, QStringLiteral("<확인>"), secondConfirm));
    EXPECT_FALSE(formTokenRect(&view, QStringLiteral("<없음>")));
}

TEST(FormTokens, FieldsAndStatusLines) {
    const QString form =
        QStringLiteral("아이디: \t kps  \n이름:\n소개자:a:b\n아이디: 두번째\n내용:\u00A0글\u3000");
    struct Case {
        const char* name;
        QString label;
        std::optional<QString> value;
    } cases[] = {
        {"blanks trimmed", "아이디:", "kps"},      {"label alone", "이름:", ""},
        {"first colon only", "소개자:", "a:b"},    {"missing", "비밀번호:", std::nullopt},
        {"Unicode blanks trimmed", "내용:", "글"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readFormField(form, c.label), c.value);
    }
    EXPECT_EQ(withStatusLine("a\n", "b"), "a\nb");
    EXPECT_EQ(withStatusLine("a", "b"), "a\nb");
}

TEST(ConfirmSticker, TextAndPlace) {
    EXPECT_EQ(confirmStickerText("삭제 확인", "정말?", "<삭제>"), "삭제 확인\n\n정말?\n\n<삭제>  <취소>");
    const ScreenRect visible{0, 40, 1000, 740};
    struct Case {
        const char* name;
        std::optional<ScreenRect> note;
        std::optional<ScreenRect> visible;
        ScreenRect frame;
    } cases[] = {
        {"right of the note, centred on it", ScreenRect{100, 300, 240, 200}, visible, {352, 325, 240, 150}},
        {"at the right edge: flush with it", ScreenRect{800, 300, 200, 200}, visible, {760, 325, 240, 150}},
        {"no screen: ends at the note's right",
         ScreenRect{100, 300, 300, 200},
         std::nullopt,
         {160, 325, 240, 150}},
        {"no note: centred", std::nullopt, visible, {380, 335, 240, 150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(confirmStickerFrame(c.note, c.visible), c.frame);
    }
}

TEST(FormMechanics, StatusLinesAreTheApplicationsTextAndClosingEmptiesTheSlot) {
    RecordingApp app;
    StickyController* form = app.add("F", "루모라 로그인\n\n아이디: kps");
    form->login.mode = true;
    app.loginNote = form;
    loginAppendLine(form, QStringLiteral("로그인 중…"));
    loginAppendLine(form, QStringLiteral("로그인 실패: x"));
    EXPECT_EQ(form->textView->text(), "루모라 로그인\n\n아이디: kps\n로그인 중…\n로그인 실패: x");
    EXPECT_EQ(loginReadField(form, "아이디:"), "kps");
    EXPECT_EQ(form->updatedAt, 1000) << "no stamp";
    EXPECT_EQ(app.saves + app.cloudSaves, 0) << "no save, no push";

    app.closeLoginNote(form);
    EXPECT_TRUE(app.notes.isEmpty());
    EXPECT_FALSE(app.loginNote);
    app.closeLoginNote(form); // a delayed close after "<닫기>": nothing more
    EXPECT_FALSE(app.bringFormForward(app.loginNote));
}
