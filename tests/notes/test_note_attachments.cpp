#include "account/lumora_session.h"
#include "core/lumora_config.h"
#include "core/memo_token.h"
#include "core/user_notice.h"
#include "notes/attachment_rules.h"
#include "notes/note_views.h"
#include "support/fake_screens.h"
#include "support/fake_service_server.h"
#include "support/recording_app.h"
#include "support/test_files.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

const ScreenInfo kMain{"MAIN", {0, 0, 1000, 800}, {0, 40, 1000, 740}};
const QString kPublic = LumoraConfig::cloudPublicBase();

// One fake cloud for the process: the cloud base is read once per run.
FakeServiceServer& cloud() {
    static FakeServiceServer* server = [] {
        auto* s = new FakeServiceServer;
        qputenv("LUMORA_CLOUD_BASE", s->serviceBase("cloud").toUtf8());
        return s;
    }();
    return *server;
}

FakeReply object(const char* json) {
    return FakeReply::json(200, QByteArray(json));
}

void logIn(double expiresIn = 3600) {
    LumoraSession::shared().memoOwner = QStringLiteral("kps");
    LumoraSession::shared().memoToken = QStringLiteral("kps.%1.sig").arg(qint64(nowSeconds() + expiresIn));
}

void logOut() {
    LumoraSession::shared().memoOwner.reset();
    LumoraSession::shared().memoToken.reset();
}

QString placeholder(const QString& name) {
    return QStringLiteral("📎 업로드 중… (") + name + QLatin1Char(')');
}

qsizetype blobRequests() {
    return cloud().requests("cloud", "/api/blob/upload/kps").size();
}

} // namespace

TEST(AttachmentRules, SizePasteAndPlaceholderLines) {
    EXPECT_TRUE(isSupportedAttachment(67108864, false));
    EXPECT_FALSE(isSupportedAttachment(67108865, false));
    EXPECT_FALSE(isSupportedAttachment(0, true));
    EXPECT_TRUE(isSupportedAttachment(0, false));
    EXPECT_FALSE(pasteboardHasAttachable(0, false));
    EXPECT_TRUE(pasteboardHasAttachable(1, false));
    EXPECT_TRUE(pasteboardHasAttachable(0, true));

    const QString P = attachmentPlaceholder("a.pdf");
    EXPECT_EQ(P, placeholder("a.pdf"));
    EXPECT_EQ(withPlaceholder("", P), P);
    EXPECT_EQ(withPlaceholder("x", P), "x\n" + P);
    const QString line = attachmentLine("a.pdf", "u");
    EXPECT_EQ(line, "📎 a.pdf\nu");
    struct Case {
        const char* name;
        QString text;
        QString replaced; // first placeholder becomes the line
        QString removed;  // first placeholder goes, with its line break
    } cases[] = {
        {"after text", "x\n" + P, "x\n" + line, "x"},
        {"alone", P, line, ""},
        {"first line of two", P + "\nP2", line + "\nP2", "P2"},
        {"two alike: only the first", "x\n" + P + "\n" + P, "x\n" + line + "\n" + P, "x\n" + P},
        {"empty note, two alike", P + "\n" + P, line + "\n" + P, P},
        {"gone meanwhile", "x", "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replacingFirstPlaceholder(c.text, P, line), c.replaced);
        EXPECT_EQ(removingFirstPlaceholder(c.text, P), c.removed);
    }
    EXPECT_EQ(pastedImageFileName(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59))),
              "붙여넣기-20240131-235959.png");
}

TEST(NoteAttachments, GateRefusesInItsOrderAndLeavesTheTextAlone) {
    const QString needsLogin =
        QStringLiteral("첨부 업로드는 로그인이 필요합니다 — 로그인한 뒤 파일을 다시 첨부하세요");
    FakeScreens screens({kMain});
    cloud();
    RecordingApp app;
    StickyController* note = app.add("N", "x");
    QTemporaryDir dir;
    const QString big = dir.filePath("big.bin");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(67108865));
    }
    const QString ok = dir.filePath("ok.txt");
    writeFile(ok, "hello");
    const QString pipe = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString special = "일반 파일만 올릴 수 있습니다 (파이프·장치·소켓은 안 됩니다)";
    struct Case {
        const char* name;
        QString path;
        bool loggedIn;
        double expiresIn;
        QString notice;
        int login;
    } cases[] = {
        {"missing file", dir.filePath("nope"), true, 3600, "파일이 없거나 64MB를 초과합니다", 0},
        {"folder", dir.path(), true, 3600, "폴더는 첨부할 수 없습니다", 0},
        {"one byte over 64 MiB", big, true, 3600, "파일이 없거나 64MB를 초과합니다", 0},
        // Special files say size 0: a pipe would block the main thread, a device never ends, and
        // the system's own files are not the user's to share.
        {"a named pipe", pipe, true, 3600, special, 0},
        {"a device", "/dev/zero", true, 3600, special, 0},
        {"the process's environment", "/proc/self/environ", true, 3600,
         "시스템 정보 파일(/proc, /sys 등)은 올릴 수 없습니다", 0},
        {"missing file while logged out: the file first", dir.filePath("nope"), false, 0,
         "파일이 없거나 64MB를 초과합니다", 0},
        {"no memo token", ok, false, 0, needsLogin, 1},
        {"expired memo token", ok, true, -5, needsLogin, 1},
    };
    // The log-in message is too long for the header: it comes whole, as a toast.
    QStringList toasts;
    UserNotice::setToastSink([&](const QString& m, double) { toasts << m; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.loggedIn)
            logIn(c.expiresIn);
        else
            logOut();
        app.notices.clear();
        toasts.clear();
        app.loginShown = 0;
        note->uploadAndInsertAttachment(c.path);
        EXPECT_EQ(c.login ? toasts : app.notices, QStringList{c.notice});
        EXPECT_TRUE(c.login ? app.notices.isEmpty() : toasts.isEmpty());
        EXPECT_EQ(app.loginShown, c.login);
        EXPECT_EQ(note->textView->text(), "x");
    }
    UserNotice::setToastSink({});
    QTest::qWait(50);
    EXPECT_EQ(cloud().requestCount(), 0);
    logOut();
}

TEST(NoteAttachments, UploadReplacesItsPlaceholderOrTakesItAway) {
    FakeScreens screens({kMain});
    cloud().route("cloud", "POST", "/api/blob/upload/kps", {object(R"({"id":"b"})")});
    cloud().route("cloud", "POST", "/api/share",
                  {object(R"({"ok":true,"token":"T1"})"), object(R"({"ok":false})")});
    logIn();
    RecordingApp app;
    StickyController* note = app.add("N", "x");
    QTemporaryDir dir;
    const QString file = dir.filePath("a.pdf");
    writeFile(file, "%PDF");

    note->uploadAndInsertAttachment(file);
    // The placeholder at once, as the application's own text: no stamp, no save.
    EXPECT_EQ(note->textView->text(), "x\n" + placeholder("a.pdf"));
    EXPECT_EQ(note->updatedAt, 1000);
    EXPECT_EQ(app.saves + app.cloudSaves, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !note->textView->text().contains("업로드 중"); }, 10000));
    EXPECT_EQ(note->textView->text(), "x\n📎 a.pdf\n" + kPublic + "/api/share?t=T1");
    EXPECT_GT(note->updatedAt, 1000);
    EXPECT_EQ(app.saves, 1);
    EXPECT_EQ(app.cloudSaves, 1);

    // The second share is refused: the placeholder and its line break go, nothing is saved.
    note->setApplicationText("x");
    note->updatedAt = 1000;
    app.saves = app.cloudSaves = 0;
    note->uploadAndInsertAttachment(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.notices.isEmpty(); }, 10000));
    EXPECT_EQ(app.notices, QStringList{"첨부 업로드 실패: 공유 링크 생성 실패"});
    EXPECT_EQ(note->textView->text(), "x");
    EXPECT_EQ(note->updatedAt, 1000);
    EXPECT_EQ(app.saves + app.cloudSaves, 0);
    logOut();
}

// A file name holding a line break (Qt's frame markers too) or another control character stays on
// its one line, and one holding a direction control or NUL shows in the order it is stored: in the
// placeholder, in the share request and in the note's link line.
TEST(NoteAttachments, ANameWithALineFeedGivesOneLinkLine) {
    FakeScreens screens({kMain});
    logIn();
    const struct {
        const char* name;
        QString file, shown;
    } cases[] = {
        {"a line feed and a tab", "a\n$ touch b\t.txt", "a $ touch b .txt"},
        {"frame markers", "a\uFDD0$ touch b\uFDD1.txt", "a $ touch b .txt"},
        {"direction controls", "a\u202Etxt.exe\u2066.txt", "a\uFFFDtxt.exe\uFFFD.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cloud().route("cloud", "POST", "/api/blob/upload/kps", {object(R"({"id":"b"})")});
        cloud().route("cloud", "POST", "/api/share", {object(R"({"ok":true,"token":"T1"})")});
        RecordingApp app;
        StickyController* note = app.add("N", "x");
        QTemporaryDir dir;
        const QString file = dir.filePath(c.file);
        writeFile(file, "data");
        const qsizetype shares = cloud().requests("cloud", "/api/share").size();
        note->uploadAndInsertAttachment(file);
        EXPECT_EQ(note->textView->text(), "x\n" + placeholder(c.shown));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !note->textView->text().contains("업로드 중"); }, 10000));
        EXPECT_EQ(note->textView->text(), "x\n📎 " + c.shown + "\n" + kPublic + "/api/share?t=T1");
        const auto sent = cloud().requests("cloud", "/api/share");
        ASSERT_EQ(sent.size(), shares + 1);
        EXPECT_EQ(sent.last().jsonBody()["name"].toString(), c.shown);
    }
    logOut();
}

TEST(NoteAttachments, TwoUploadsWithOnePlaceholderEachGetTheirOwnLink) {
    FakeScreens screens({kMain});
    // The first share answers late, so the second completes first.
    cloud().route("cloud", "POST", "/api/blob/upload/kps", {object(R"({"id":"b"})")});
    cloud().route(
        "cloud", "POST", "/api/share",
        {object(R"({"ok":true,"token":"SLOW"})").delayed(300), object(R"({"ok":true,"token":"FAST"})")});
    logIn();
    RecordingApp app;
    StickyController* note = app.add("N", "");
    QTemporaryDir dir;
    const QString file = dir.filePath("붙여넣기-20240131-235959.png");
    writeFile(file, "png");
    note->uploadAndInsertAttachment(file);
    note->uploadAndInsertAttachment(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.saves == 2; }, 10000));
    const QString text = note->textView->text();
    EXPECT_FALSE(text.contains("업로드 중")) << text.toStdString();
    EXPECT_TRUE(text.contains("t=SLOW")) << text.toStdString();
    EXPECT_TRUE(text.contains("t=FAST")) << text.toStdString();
    logOut();
}

TEST(NoteAttachments, PasteTakesTheFirstFileDropTakesThemAll) {
    FakeScreens screens({kMain});
    cloud().route("cloud", "POST", "/api/blob/upload/kps", {object(R"({"id":"b"})")});
    cloud().route("cloud", "POST", "/api/share", {object(R"({"ok":true,"token":"T"})")});
    logIn();
    RecordingApp app;
    StickyController* note = app.add("N", "");
    StickyController* form = app.add("F", "아이디: ");
    const qsizetype before = blobRequests(); // the server is shared by the tests of this run
    form->login.mode = true;
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        writeFile(dir.filePath(name), "x");
        urls << QUrl::fromLocalFile(dir.filePath(name));
    }
    const auto filesMime = [&] {
        auto* m = new QMimeData;
        m->setUrls(urls);
        m->setText(QStringLiteral("세 파일"));
        return m;
    };
    // A drop without a drag session never reaches the widget, so the view's drop step is called.
    const auto drop = [&](StickyController* c) {
        std::unique_ptr<QMimeData> m(filesMime());
        return c->textView->takeDroppedFiles(m.get());
    };

    QGuiApplication::clipboard()->setMimeData(filesMime());
    note->textView->paste();
    EXPECT_EQ(note->textView->text(), placeholder("1.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.saves == 1; }, 10000));
    EXPECT_TRUE(drop(note));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.saves == 4; }, 10000));
    EXPECT_EQ(blobRequests() - before, 4);
    EXPECT_EQ(note->textView->text().count("t=T"), 4);

    // A form takes files as the text they carry; the attach command does nothing there.
    form->textView->moveCursor(QTextCursor::End);
    form->textView->paste();
    EXPECT_FALSE(drop(form));
    form->attachFile();
    form->uploadAndInsertAttachment(urls[0].toLocalFile());
    EXPECT_FALSE(form->textView->text().contains("업로드 중"));
    EXPECT_TRUE(form->textView->text().startsWith("아이디: 세 파일"));
    EXPECT_TRUE(form->window->findChildren<QFileDialog*>().isEmpty());
    QTest::qWait(100);
    EXPECT_EQ(blobRequests() - before, 4);
    logOut();
}

// The paperclip's file dialog starts in the home folder, not wherever the program was started from.
TEST(NoteAttachments, TheFileDialogStartsAtHome) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* note = app.add("N", "x");
    ASSERT_NE(QDir::currentPath(), QDir::homePath());
    note->attachFile();
    auto* dialog = note->window->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(QDir::homePath()).absolutePath());
    dialog->close();
}

// The pasted image is the user's alone: made new in a folder of its own (nothing planted at its name
// in the shared folder is followed), readable by the user only, and gone after the upload.
TEST(NoteAttachments, APastedImageBecomesAPrivateTemporaryPngAttachment) {
    FakeScreens screens({kMain});
    cloud().route("cloud", "POST", "/api/blob/upload/kps", {object(R"({"id":"b"})").delayed(300)});
    cloud().route("cloud", "POST", "/api/share", {object(R"({"ok":true,"token":"IMG"})")});
    logIn();
    QTemporaryDir shared;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", shared.path().toUtf8());
    // Links planted where a predictable name would be, for the seconds the paste may take.
    const QString victim = shared.filePath("victim");
    writeFile(victim, "keep");
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 3; ++s)
        QFile::link(victim, shared.filePath(pastedImageFileName(now.addSecs(s))));
    RecordingApp app;
    StickyController* note = app.add("N", "x");
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    auto* m = new QMimeData;
    m->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(m);
    note->textView->paste();
    const QString text = note->textView->text();
    ASSERT_TRUE(text.startsWith("x\n📎 업로드 중… (붙여넣기-")) << text.toStdString();
    const QString name = text.section("(", 1).chopped(1);
    const auto madeFiles = [&] {
        QStringList found;
        QDirIterator it(shared.path(), {name}, QDir::Files | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!QFileInfo(path).isSymLink()) found << path;
        }
        return found;
    };
    const QStringList made = madeFiles();
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(QImage(made[0]).size(), QSize(4, 4));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(made[0]).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(made[0]).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(readFile(victim), "keep");
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.saves == 1; }, 10000));
    EXPECT_EQ(note->textView->text(), "x\n📎 " + name + "\n" + kPublic + "/api/share?t=IMG");
    EXPECT_TRUE(QTest::qWaitFor([&] { return madeFiles().isEmpty(); }, 10000));
    EXPECT_EQ(readFile(victim), "keep");
    qputenv("TMPDIR", oldTmp);
    if (oldTmp.isEmpty()) qunsetenv("TMPDIR");
    logOut();
}
