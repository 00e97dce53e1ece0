#include "core/error_log.h"
#include "forms/upload_sticker.h"
#include "sticker_fixture.h"
#include "support/test_files.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>

namespace {

// Resident memory of this process in kB.
qint64 residentKb() {
    const QStringList lines = QString::fromLatin1(readFile("/proc/self/status")).split('\n');
    for (const QString& l : lines)
        if (l.startsWith("VmRSS:")) return l.section(':', 1).trimmed().section(' ', 0, 0).toLongLong();
    return -1;
}

// Bytes this process has read through read() and its kin so far.
qint64 bytesRead() {
    const QStringList lines = QString::fromLatin1(readFile("/proc/self/io")).split('\n');
    for (const QString& l : lines)
        if (l.startsWith("rchar:")) return l.section(':', 1).trimmed().toLongLong();
    return -1;
}

// The sticker's text with the description written after "설명:".
QString withDescription(const QString& form, const QString& desc) {
    QString text = form;
    text.replace("설명: \n", "설명: " + desc + "\n");
    return text;
}

} // namespace

TEST(UploadSticker, DescriptionAndFileLine) {
    const QString form = uploadStickerText(QString("kim"));
    struct Case {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"empty", form, ""},
        {"lines joined by blanks up to the uploader line", withDescription(form, " 고친 것\t\n\n  둘째 줄 "),
         "고친 것 둘째 줄"},
        {"stops at a token line", "설명: 하나\n<업로드>\n셋", "하나"},
        {"stops at a file line", "설명:\n둘\n파일: x\n셋", "둘"},
        {"no description line", "파일: <파일 고르기>\n글", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uploadReadDesc(c.text), c.expected);
    }
    const auto picked = uploadRewriteFileLine(form, "/tmp/확장/예제.도란");
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->section('\n', 2, 2), "파일: <파일 고르기>  예제.도란");
    // Picking again replaces the name.
    EXPECT_EQ(uploadRewriteFileLine(*picked, "/b.js")->section('\n', 2, 2), "파일: <파일 고르기>  b.js");
    EXPECT_FALSE(uploadRewriteFileLine("설명: x", "/b.js"));
    EXPECT_EQ(uploadStickerText(std::nullopt).section('\n', 5, 5), "올린 사람: (로그인 필요)");
}

// "<업로드>" runs its checks in order; the first that fails says so and nothing is sent.
TEST(UploadSticker, ChecksInOrder) {
    FormFixture f;
    LumoraSession::shared().lumoraId = "kim";
    LumoraSession::shared().token = "tok";
    f.server.route("app", "POST", "/api/contrib/upload", {FakeReply::json(200, R"({"ok":true,"id":"A-1"})")});
    QTemporaryDir dir;
    const QString five = QString::fromUtf16(u"\u1100\u1161\u11A8") + "뷁🙂éa"; // 5 graphemes
    const QByteArray bom = "\xEF\xBB\xBF";
    const QString sending = "올리는 중…";
    struct Case {
        const char* name;
        std::optional<QByteArray> file; // nothing: no file picked
        QString desc;
        QString line;
    } cases[] = {
        {"no file, even with a description", std::nullopt, "새 기능입니다", uploadNoFileText},
        {"4 characters", QByteArray("x"), "네글자다", uploadShortDescText},
        {"5 characters, not bytes", QByteArray("x"), five, sending},
        {"invalid UTF-8", QByteArray("ok \xC3\x28"), "새 기능입니다", "파일을 읽지 못했습니다: f.js"},
        {"overlong encoding", QByteArray("\xC0\xAF"), "새 기능입니다", "파일을 읽지 못했습니다: f.js"},
        {"empty", QByteArray(), "새 기능입니다", "파일을 읽지 못했습니다: f.js"},
        {"byte-order mark alone", bom, "새 기능입니다", "파일을 읽지 못했습니다: f.js"},
        {"512,000 bytes", QByteArray(512000, 'a'), "새 기능입니다", sending},
        {"512,001 bytes", QByteArray(512001, 'a'), "새 기능입니다", uploadTooLargeText},
        {"512,000 after a byte-order mark", bom + QByteArray(512000, 'a'), "새 기능입니다", sending},
        {"too large before it is found invalid", QByteArray(512004, '\xFF'), "새 기능입니다",
         uploadTooLargeText},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.app.presentUploadSticker();
        StickyController* note = f.app.uploadNote;
        ASSERT_TRUE(note);
        note->textView->setPlainText(withDescription(note->textView->text(), c.desc));
        if (c.file) {
            writeFile(dir.filePath("f.js"), *c.file);
            note->uploadFilePath = dir.filePath("f.js");
        }
        EXPECT_TRUE(f.click(note, uploadSendToken));
        EXPECT_EQ(f.lastLine(note), c.line);
        if (c.line == sending) {
            ++sent;
            ASSERT_TRUE(waitUntil([&] { return !note->uploadBusy; }, 15000));
            EXPECT_EQ(f.lastLine(note), "메인 컴퓨터에서 확인 후 반영됩니다");
        }
        EXPECT_EQ(f.server.requests("app", "/api/contrib/upload").size(), sent);
        f.app.closeUploadNote(note);
    }
    const auto got = f.server.requests("app", "/api/contrib/upload");
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[1].jsonBody()["source"].toString().size(), 512000);
    EXPECT_EQ(got[2].jsonBody()["source"].toString(), QString(512000, 'a')); // no byte-order mark
}

// A huge file is refused after reading a bounded prefix, without its size in memory.
TEST(UploadSticker, HugeAndSpecialFilesAreRefusedUnread) {
    QTemporaryDir dir;
    const QString sparse = dir.filePath("huge.js");
    {
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(4) << 30));
    }
    const qint64 before = residentKb();
    const qint64 readBefore = bytesRead();
    const auto refused = readUploadSource(sparse);
    EXPECT_LT(bytesRead() - readBefore, 16 << 20);
    EXPECT_LT(residentKb() - before, 16 * 1024);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), uploadTooLargeText);
    // Special files tell no size: a device never ends, a pipe blocks until someone writes, and the
    // system's own files are not the user's to send. None is read.
    const QString pipe = dir.filePath("pipe.js");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString special = "일반 파일만 올릴 수 있습니다 (파이프·장치·소켓은 안 됩니다)";
    for (const auto& [path, why] :
         {std::pair{QString("/dev/zero"), special}, std::pair{pipe, special},
          std::pair{QString("/proc/self/environ"),
                    QString("시스템 정보 파일(/proc, /sys 등)은 올릴 수 없습니다")}}) {
        SCOPED_TRACE(path.toStdString());
        const auto refusal = readUploadSource(path);
        ASSERT_FALSE(refusal.ok());
        EXPECT_EQ(refusal.error(), why);
    }
    EXPECT_EQ(readUploadSource(dir.filePath("없음.js")).error(), "파일을 읽지 못했습니다: 없음.js");
}

// The request as the server received it and every kind of answer, each as its two lines.
TEST(UploadSticker, RequestAndAnswers) {
    FormFixture f;
    QTemporaryDir dir;
    writeFile(dir.filePath("예제.도란"), "출력(1)\n");
    struct Case {
        const char* name;
        bool loggedIn;
        FakeReply reply;
        QString first, second;
    } cases[] = {
        {"accepted", true, FakeReply::json(200, R"({"ok":true,"id":"A-7"})"), "접수됐습니다 ✓ 번호 A-7",
         "메인 컴퓨터에서 확인 후 반영됩니다"},
        {"401", true, FakeReply::json(401, "{}"), "반려: 로그인이 필요합니다(세션이 만료됐으면 다시 로그인)",
         "고친 뒤 다시 <업로드> 하세요"},
        {"busy", true, FakeReply::json(503, "{}"), "반려: 서버가 혼잡합니다 — 잠시 후 다시 시도",
         "고친 뒤 다시 <업로드> 하세요"},
        {"reason and detail", true, FakeReply::json(400, R"({"reason":"금지된 호출","detail":"3번째 줄"})"),
         "반려: 금지된 호출 — 3번째 줄", "고친 뒤 다시 <업로드> 하세요"},
        {"error only", true, FakeReply::json(400, R"({"error":"too_big"})"), "반려: too_big",
         "고친 뒤 다시 <업로드> 하세요"},
        {"nobody logged in", false, FakeReply::json(200, R"({"ok":true,"id":"A-8"})"),
         "반려: 먼저 로그인하세요(확장 업로드는 루모라 계정이 필요합니다)", "고친 뒤 다시 <업로드> 하세요"},
    };
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LumoraSession::shared().lumoraId = c.loggedIn ? std::optional<QString>("kim") : std::nullopt;
        LumoraSession::shared().token = c.loggedIn ? std::optional<QString>("tok") : std::nullopt;
        f.server.route("app", "POST", "/api/contrib/upload", {c.reply});
        f.app.presentUploadSticker();
        StickyController* note = f.app.uploadNote;
        ASSERT_TRUE(note);
        note->textView->setPlainText(withDescription(note->textView->text(), "고친 것\n둘째 줄"));
        note->uploadFilePath = dir.filePath("예제.도란");
        ASSERT_TRUE(f.click(note, uploadSendToken));
        // Even an answer given at once lands on a later turn.
        EXPECT_EQ(f.lastLine(note), "올리는 중…");
        EXPECT_FALSE(f.click(note, uploadCancelToken));
        ASSERT_TRUE(waitUntil([&] { return !note->uploadBusy; }, 15000));
        const QStringList lines = note->textView->text().split('\n');
        EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{c.first, c.second}));
        if (c.loggedIn) ++requests;
        EXPECT_EQ(f.server.requests("app", "/api/contrib/upload").size(), requests);
        // The failure line holds the token text below the button line: the button still answers.
        if (QString(c.name) == "401") {
            f.server.route("app", "POST", "/api/contrib/upload",
                           {FakeReply::json(200, R"({"ok":true,"id":"A-9"})")});
            ASSERT_TRUE(f.click(note, uploadSendToken));
            ASSERT_TRUE(waitUntil([&] { return !note->uploadBusy; }, 15000));
            EXPECT_EQ(f.lastLine(note), "메인 컴퓨터에서 확인 후 반영됩니다");
            ++requests;
        }
        f.app.closeUploadNote(note);
    }
    const ReceivedRequest first = f.server.requests("app", "/api/contrib/upload")[0];
    EXPECT_EQ(first.header("Authorization"), "Bearer tok");
    EXPECT_EQ(first.header("X-Lumora-Id"), "kim");
    EXPECT_EQ(first.jsonBody(), (QJsonObject{{"source", "출력(1)\n"},
                                             {"filename", "예제.도란"},
                                             {"desc", "고친 것 둘째 줄"},
                                             {"app", "sticker"}}));

    // A bad address fails before sending, also on a later turn.
    LumoraSession::shared().lumoraId = "kim";
    LumoraSession::shared().token = "tok";
    formServices().appServer = {"http://[::1"};
    f.app.presentUploadSticker();
    StickyController* note = f.app.uploadNote;
    note->textView->setPlainText(withDescription(note->textView->text(), "다섯글자임"));
    note->uploadFilePath = dir.filePath("예제.도란");
    ASSERT_TRUE(f.click(note, uploadSendToken));
    EXPECT_EQ(f.lastLine(note), "올리는 중…");
    f.settle();
    EXPECT_TRUE(note->textView->text().contains("\n반려: 주소 오류\n"));
}

TEST(UploadSticker, PickerSingleInstanceAndCancel) {
    FormFixture f;
    f.app.presentUploadSticker();
    StickyController* note = f.app.uploadNote;
    ASSERT_TRUE(note);
    f.app.presentUploadSticker();
    EXPECT_EQ(f.app.uploadNote, note);
    EXPECT_EQ(f.app.notes.count(note), 1);
    // Cancelled: nothing changes.
    ASSERT_TRUE(f.click(note, uploadPickToken));
    f.settle();
    ASSERT_EQ(f.pickerCalls.size(), 1);
    EXPECT_EQ(f.pickerCalls[0], uploadPickerCaption + " | *.도란 *.drn *.swift *.js *.md *.txt");
    EXPECT_FALSE(note->uploadFilePath);
    // Picked, then picked again through the same token.
    f.pickerAnswer = "/x/a.md";
    ASSERT_TRUE(f.click(note, uploadPickToken));
    f.settle();
    f.pickerAnswer = "/y/b.txt";
    ASSERT_TRUE(f.click(note, uploadPickToken));
    f.settle();
    EXPECT_EQ(note->uploadFilePath, "/y/b.txt");
    EXPECT_EQ(note->textView->text().section('\n', 2, 2), "파일: <파일 고르기>  b.txt");
    EXPECT_TRUE(f.click(note, uploadCancelToken));
    EXPECT_FALSE(f.app.uploadNote);
    EXPECT_FALSE(f.app.notes.contains(note));
}

// Qt's own dialog, as the application opens it: it lists the add-on file and not the picture, and
// accepting it shows the file on the form.
TEST(UploadSticker, RealFileDialog) {
    FormFixture f;
    formServices().pickOpenFile = FormServices::standard().pickOpenFile;
    QTemporaryDir dir;
    writeFile(dir.filePath("예제.도란"), "출력(1)\n");
    writeFile(dir.filePath("a.png"), "png");
    f.app.presentUploadSticker();
    StickyController* note = f.app.uploadNote;
    ASSERT_TRUE(note);
    QStringList listed;
    bool driven = false;
    int polls = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || driven) return;
        // The dialog opens where the last one was left; the user goes to the folder.
        if (QDir(dialog->directory()) != QDir(dir.path())) dialog->setDirectory(dir.path());
        if (++polls > 250) { // never hang the run on a dialog that does not list
            driven = true;
            static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
            return;
        }
        const auto* view = dialog->findChild<QAbstractItemView*>("listView");
        if (!view || !view->model()) return;
        QStringList names;
        const QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
            names << model->index(r, 0, view->rootIndex()).data().toString();
        if (!names.contains("예제.도란") && !names.contains("a.png")) return; // still loading
        listed = names;
        driven = true;
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText("예제.도란");
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    });
    poll.start();
    ASSERT_TRUE(f.click(note, uploadPickToken));
    ASSERT_TRUE(waitUntil([&] { return driven && note->uploadFilePath; }, 10000))
        << listed.join(',').toStdString();
    poll.stop();
    EXPECT_TRUE(listed.contains("예제.도란")) << listed.join(',').toStdString();
    EXPECT_FALSE(listed.contains("a.png"));
    EXPECT_EQ(note->textView->text().section('\n', 2, 2), "파일: <파일 고르기>  예제.도란");
}

// A pipe or a system file picked in the dialog is refused at once, with the reason as the last line.
TEST(UploadSticker, PickingASpecialFileSaysWhy) {
    FormFixture f;
    QTemporaryDir dir;
    const QString pipe = dir.filePath("확장.js");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const auto& [path, why] :
         {std::pair{pipe, QString("일반 파일만 올릴 수 있습니다 (파이프·장치·소켓은 안 됩니다)")},
          std::pair{QString("/proc/self/environ"),
                    QString("시스템 정보 파일(/proc, /sys 등)은 올릴 수 없습니다")}}) {
        SCOPED_TRACE(path.toStdString());
        f.pickerAnswer = path;
        f.app.presentUploadSticker();
        StickyController* note = f.app.uploadNote;
        ASSERT_TRUE(note);
        ASSERT_TRUE(f.click(note, uploadPickToken));
        ASSERT_TRUE(waitUntil([&] { return f.lastLine(note) == why; }, 3000))
            << note->textView->text().toStdString();
        EXPECT_FALSE(note->uploadFilePath);
        EXPECT_FALSE(note->textView->text().contains("<파일 고르기>  "));
        f.app.closeUploadNote(note);
    }
}
