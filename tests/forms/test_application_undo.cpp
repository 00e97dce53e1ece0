#include "form_fixture.h"
#include "forms/login_sticker.h"
#include "forms/upload_sticker.h"
#include "sticker_fixture.h"

#include <QTemporaryDir>
#include <functional>

namespace {

class ApplicationUndo : public FormsTest {};

void undo(StickyController* n) {
    QTest::keyClick(n->textView, Qt::Key_Z, Qt::ControlModifier);
}
void redo(StickyController* n) {
    QTest::keyClick(n->textView, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}

// Types at the end of the note, as keys.
void typeAtEnd(StickyController* n, const QString& text) {
    n->textView->moveCursor(QTextCursor::End);
    QTest::keyClicks(n->textView, text);
}

// Undo and redo, any number of times, leave what the application wrote; the user's own typing after
// it is still taken back and brought back.
void expectOnlyTypingUndoes(StickyController* n) {
    const QString written = n->textView->text();
    for (int i = 0; i < 3; ++i)
        undo(n);
    EXPECT_EQ(n->textView->text(), written);
    redo(n);
    EXPECT_EQ(n->textView->text(), written);
    typeAtEnd(n, "zz");
    EXPECT_EQ(n->textView->text(), written + "zz");
    undo(n);
    EXPECT_EQ(n->textView->text(), written);
    redo(n);
    EXPECT_EQ(n->textView->text(), written + "zz");
}

} // namespace

// Two Ctrl+Z used to turn the sign-up form back into the log-in form while the note stayed in
// sign-up mode; a status line could be taken back too.
TEST_F(ApplicationUndo, TheLogInAndSignUpFormsStayAsWritten) {
    StickyController* n = openLogin();
    ASSERT_TRUE(n);
    n->textView->setFocus();
    typeAfter(n, "아이디:", "kps");
    click(n, "<회원가입>");
    ASSERT_TRUE(n->login.signupMode);
    ASSERT_TRUE(n->textView->text().startsWith(signupFormText("kps", "그룹: <일반 ✓> <가족> <파트너>")));
    expectOnlyTypingUndoes(n);
    EXPECT_TRUE(n->login.signupMode);

    click(n, "<로그인으로>");
    ASSERT_FALSE(n->login.signupMode);
    expectOnlyTypingUndoes(n);
    // A status line the form wrote (empty password).
    click(n, "<로그인>");
    ASSERT_TRUE(n->textView->text().endsWith("아이디와 비밀번호를 입력하세요"))
        << n->textView->text().toStdString();
    expectOnlyTypingUndoes(n);
}

// Ctrl+Z on the upload sticker used to hide the picked file that "<업로드>" still sends; a merge
// from the cloud could be taken back into the text it replaced.
TEST(ApplicationUndoOf, APickedFileAndAMergedNote) {
    FormFixture f;
    QTemporaryDir dir;
    const QString file = dir.filePath("고른.js");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("x");
    out.close();
    f.pickerAnswer = file;
    f.app.presentUploadSticker();
    StickyController* upload = f.app.uploadNote;
    ASSERT_TRUE(upload);
    typeAtEnd(upload, "ab");
    ASSERT_TRUE(f.click(upload, uploadPickToken));
    ASSERT_TRUE(waitUntil([&] { return upload->uploadFilePath.has_value(); }, 3000));
    ASSERT_TRUE(upload->textView->text().contains("  고른.js"));
    expectOnlyTypingUndoes(upload);

    StickyController* merged = f.app.add("m", "");
    merged->textView->insertPlainText("내가 쓴 줄");
    merged->setApplicationText("다른 기기에서 합쳐진 내용");
    expectOnlyTypingUndoes(merged);
}
