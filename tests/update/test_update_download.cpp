#include "core/user_defaults.h"
#include "net/http_stream.h"
#include "update/update_panel.h"
#include "update_rig.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QSet>

namespace {
const QString kVersion = QStringLiteral("2.0.1");

QByteArray bytesOf(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

// Every file left in the temporary and Downloads folders.
QStringList leftFiles(const UpdateRig& rig) {
    QStringList out;
    for (const QString& dir : {rig.tempDir(), rig.downloadsDir()}) {
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(it.next());
    }
    return out;
}

// The panel's labels and bar ranges while the download runs.
struct PanelWatch {
    QStringList labels;
    QSet<int> maxima;
    void look(const Updater& u) {
        if (UpdateProgressPanel* p = u.panel()) {
            if (labels.isEmpty() || labels.last() != p->status()) labels.append(p->status());
            maxima.insert(p->bar()->maximum());
        }
    }
};

bool runUntilIdle(Updater& u, PanelWatch* watch = nullptr, int ms = 20000) {
    return waitUntil(
        [&] {
            if (watch) watch->look(u);
            return !u.busy();
        },
        ms);
}
} // namespace

TEST(UpdateDownload, ProgressWithLengthThenHandOff) {
    UpdateRig rig;
    const QByteArray body = bytesOf(3 * 1048576);
    rig.serveFile("/d/Z-2.0.1.AppImage", FakeReply::binary(200, body).trickled(6, 80));
    Updater u(rig.parts());
    PanelWatch watch;
    u.downloadAndOpen(rig.downloadUrl("/d/Z-2.0.1.AppImage"), sha256Hex(body).toUpper(), kVersion);
    ASSERT_TRUE(runUntilIdle(u, &watch));
    EXPECT_EQ(watch.labels.first(), QStringLiteral("연결 중…"));
    bool partial = false;
    for (const QString& l : watch.labels)
        partial = partial || (l.endsWith(QStringLiteral("%)")) && l.contains(QStringLiteral(" / 3.0MB  (")) &&
                              !l.contains(QStringLiteral("(100%)")));
    EXPECT_TRUE(partial) << watch.labels.join('|').toStdString();
    EXPECT_TRUE(watch.maxima.contains(100));
    // An upper-case digest names the same bytes; a file that is no AppImage is handed over as it is.
    ASSERT_EQ(rig.rec.messages.size(), 1);
    EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("업데이트 파일을 받았습니다"));
    EXPECT_EQ(rig.rec.messages[0].body,
              QStringLiteral("다운로드 폴더의 Z-2.0.1.AppImage 를 더블클릭해 설치를 계속하세요."));
    const QString placed = rig.downloadsDir() + QStringLiteral("/Z-2.0.1.AppImage");
    EXPECT_EQ(readFile(placed), body);
    EXPECT_EQ(rig.rec.revealed, QStringList{placed});
    EXPECT_EQ(leftFiles(rig), QStringList{placed});
}

TEST(UpdateDownload, WithoutLengthTheBarStaysBusy) {
    UpdateRig rig;
    const QByteArray body = bytesOf(600000);
    rig.serveFile("/d/Z.AppImage", FakeReply::binary(200, body).withoutLength().trickled(5, 60));
    Updater u(rig.parts());
    PanelWatch watch;
    u.downloadAndOpen(rig.downloadUrl("/d/Z.AppImage"), QString(), kVersion);
    ASSERT_TRUE(runUntilIdle(u, &watch));
    for (const QString& l : watch.labels)
        EXPECT_FALSE(l.contains(QStringLiteral("MB"))) << l.toStdString();
    EXPECT_EQ(watch.maxima, QSet<int>{0});
    EXPECT_EQ(readFile(rig.downloadsDir() + QStringLiteral("/Z.AppImage")), body);
}

// Cancelling (the button or the window manager's close): the panel goes, no message, one log line,
// no file anywhere.
TEST(UpdateDownload, CancelLeavesNothing) {
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "close" : "button");
        UpdateRig rig;
        rig.serveFile("/d/Z.AppImage", FakeReply::binary(200, bytesOf(400000)).trickled(40, 200));
        Updater u(rig.parts());
        const qsizetype logBefore = logMessages().size();
        u.downloadAndOpen(rig.downloadUrl("/d/Z.AppImage"), QString(), kVersion);
        ASSERT_TRUE(waitUntil([&] { return u.panel() && u.panel()->status().contains(QStringLiteral("MB")); },
                              10000));
        if (byClose)
            u.panel()->close();
        else
            u.panel()->cancelTapped();
        EXPECT_FALSE(u.busy());
        EXPECT_EQ(u.panel(), nullptr);
        waitUntil([] { return false; }, 500);
        EXPECT_TRUE(rig.rec.messages.isEmpty());
        EXPECT_EQ(logMessages().mid(logBefore), QStringList{QStringLiteral("업데이트 사용자 취소 v2.0.1")});
        EXPECT_TRUE(leftFiles(rig).isEmpty()) << leftFiles(rig).join('\n').toStdString();
    }
}

TEST(UpdateDownload, FailuresTellTheUserAndLeaveNoFile) {
    struct Case {
        const char* name;
        FakeReply reply;
        QString problemStart;
        qint64 cap = UpdateRules::maxDownloadBytes;
        double idle = 60;
        int withinMs = 20000;
    } cases[] = {
        {"a 404 page", FakeReply::html(404, "<h1>not here</h1>"), QStringLiteral("HTTP 404")},
        {"a redirect to a missing page", FakeReply::redirect(302, "/app/d/gone"), QStringLiteral("HTTP 404")},
        {"an endless body", FakeReply::endlessTrickle(bytesOf(65536), 1),
         QStringLiteral("받을 파일이 0.25MB를 넘습니다"), 262144},
        {"a length over the cap", FakeReply::binary(200, bytesOf(1000)).announcing(262145).trickled(2, 5000),
         QStringLiteral("받을 파일이 0.25MB를 넘습니다"), 262144, 60, 3000},
        {"a stall", FakeReply::binary(200, bytesOf(100000)).trickled(2, 8000),
         QStringLiteral("The download stalled"), UpdateRules::maxDownloadBytes, 0.5, 4000},
        {"a closed connection", FakeReply::closeConnection(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        rig.serveFile("/d/Z.AppImage", c.reply);
        UpdateParts parts = rig.parts();
        parts.maxDownloadBytes = c.cap;
        parts.downloadIdleSeconds = c.idle;
        Updater u(parts);
        const qsizetype logBefore = logMessages().size();
        QElapsedTimer clock;
        clock.start();
        u.downloadAndOpen(rig.downloadUrl("/d/Z.AppImage"), QString(), kVersion);
        ASSERT_TRUE(runUntilIdle(u, nullptr, 30000));
        EXPECT_LT(clock.elapsed(), c.withinMs);
        ASSERT_EQ(rig.rec.messages.size(), 1);
        EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("업데이트 다운로드 실패"));
        EXPECT_TRUE(rig.rec.messages[0].body.startsWith(c.problemStart))
            << rig.rec.messages[0].body.toStdString();
        EXPECT_TRUE(rig.rec.messages[0].body.endsWith(QStringLiteral(
            "\n\n잠시 후 다시 시도하거나 www.example.test/sticker 에서 직접 받을 수 있습니다.")));
        const QStringList lines = logMessages().mid(logBefore);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("업데이트 다운로드 실패: ") + c.problemStart))
            << lines[0].toStdString();
        EXPECT_TRUE(leftFiles(rig).isEmpty()) << leftFiles(rig).join('\n').toStdString();
    }
}

// A redirect to another path is followed; the file keeps the name of the address the manifest gave.
TEST(UpdateDownload, RedirectFollowed) {
    UpdateRig rig;
    const QByteArray body = bytesOf(70000);
    rig.serveFile("/d/Z-2.0.1.AppImage", FakeReply::redirect(302, rig.downloadUrl("/cdn/blob").toUtf8()));
    rig.serveFile("/cdn/blob", FakeReply::binary(200, body));
    Updater u(rig.parts());
    u.downloadAndOpen(rig.downloadUrl("/d/Z-2.0.1.AppImage"), sha256Hex(body), kVersion);
    ASSERT_TRUE(runUntilIdle(u));
    EXPECT_EQ(readFile(rig.downloadsDir() + QStringLiteral("/Z-2.0.1.AppImage")), body);
    EXPECT_EQ(rig.server.requests(QStringLiteral("app"), "/cdn/blob").size(), 1);
    // No cookie the first answer may set travels on.
    EXPECT_FALSE(rig.server.requests(QStringLiteral("app"), "/cdn/blob")[0].hasHeader("Cookie"));
}

TEST(UpdateDownload, RedirectRule) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"https://a/x", "https://b/y", true}, {"http://a/x", "https://b/y", true},
        {"http://a/x", "http://b/y", true},   {"https://a/x", "http://a/x", false},
        {"HTTPS://a/x", "ftp://a/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(redirectAllowedForGet(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))),
                  c.allowed);
    }
}

// A digest with a trailing line feed is not the digest: the file goes, the snooze stays as it was.
TEST(UpdateDownload, DigestMismatch) {
    UpdateRig rig;
    const QByteArray body = bytesOf(5000);
    rig.serveFile("/d/Z.AppImage", FakeReply::binary(200, body));
    userDefaults()->setValue(QStringLiteral("lumora.update.snoozeVersion"), QStringLiteral("1.0"));
    Updater u(rig.parts());
    u.downloadAndOpen(rig.downloadUrl("/d/Z.AppImage"), sha256Hex(body) + QStringLiteral("\n"), kVersion);
    ASSERT_TRUE(runUntilIdle(u));
    ASSERT_EQ(rig.rec.messages.size(), 1);
    EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("무결성 검증 실패"));
    EXPECT_EQ(rig.rec.messages[0].body,
              QStringLiteral("받은 파일이 손상되었습니다. 네트워크를 확인하고 다시 시도해 주세요."));
    EXPECT_EQ(logMessages(), QStringList{QStringLiteral("업데이트 무결성 실패(sha256 불일치)")});
    EXPECT_TRUE(leftFiles(rig).isEmpty());
    EXPECT_EQ(userDefaults()->value(QStringLiteral("lumora.update.snoozeVersion")).toString(),
              QStringLiteral("1.0"));
    EXPECT_FALSE(userDefaults()->contains(QStringLiteral("lumora.update.snoozeUntil")));
}

// "지금 업데이트" with an address that forms none, or names no web address: the user hears why.
TEST(UpdateDownload, UnusableAddressAnswersTheUser) {
    for (const char* url : {"", "not a url at all", "file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        SCOPED_TRACE(url);
        UpdateRig rig;
        Updater u(rig.parts());
        const qsizetype logBefore = logMessages().size();
        u.downloadAndOpen(QString::fromLatin1(url), QString(), kVersion);
        EXPECT_FALSE(u.busy());
        ASSERT_EQ(rig.rec.messages.size(), 1);
        EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("업데이트 다운로드 실패"));
        EXPECT_EQ(logMessages().mid(logBefore),
                  QStringList{QStringLiteral("업데이트 다운로드 실패: 다운로드 주소 오류")});
    }
}
