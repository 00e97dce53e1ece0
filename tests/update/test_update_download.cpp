/*
 * Drives the updater's download from downloadAndOpen to its end and checks what the user reads,
 * what is logged and which files remain. A typical test sets replies on an UpdateRig, changes
 * limits in its UpdateParts if needed, builds an Updater from them, starts a download and polls
 * until busy() is false. The outcome is then read from the rig's recorded messages, its server's
 * request list and its two folders. Log lines and user defaults live outside the rig, so tests
 * that loop over cases note the log's length first and compare only what was added. The helpers at
 * the top supply test bodies, panel and memory sampling, and an https redirector.
 */
#include "core/user_defaults.h"
#include "net/http_stream.h"
#include "update/update_panel.h"
#include "update_rig.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProgressBar>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>

namespace {
// Passed to each download here. The cancel test expects it back in the log as "v2.0.1", so a
// change here needs the same change in that literal.
const QString kVersion = QStringLiteral("2.0.1");

// A repeatable body whose pattern shifts every 251 bytes, so data lost, doubled or moved shows up
// in a comparison. Byte 0 is 0 and byte 1 is 7; byte 256 is (1792 + 1) & 0xff = 1, where the i * 7
// term alone would give 0 again.
QByteArray bytesOf(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

// Every file left in the temporary and Downloads folders.
QStringList leftFiles(const UpdateRig& rig) {
    QStringList out;
    // Temporary folder first, then Downloads. Hidden files and subfolders are included so that a
    // partial file under a dot name is found too; empty directories are not reported.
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
    // Called on every poll, so a label is added only when it differs from the last one; one that
    // comes back later is listed again. With no panel nothing is recorded, and a state shorter
    // than the polling interval can be missed.
    void look(const Updater& u) {
        if (UpdateProgressPanel* p = u.panel()) {
            if (labels.isEmpty() || labels.last() != p->status()) labels.append(p->status());
            // A set is enough, since the tests ask only which ranges occurred. In a QProgressBar
            // whose minimum is 0, a maximum of 0 means the busy display without a percentage.
            maxima.insert(p->bar()->maximum());
        }
    }
};

// The process's resident memory in KiB: now, and at its highest since resetPeak().
qint64 statusKiB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}
// Writing 5 to clear_refs makes Linux set the peak, VmHWM, back to the current resident size. On
// false the caller must not use VmHWM, which would still hold the peak of earlier tests.
bool resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// An https server on 127.0.0.1 that answers every request with a redirect to one address. Its
// certificate, made for the occasion, is trusted by this process while the server lives.
struct TlsRedirector {
    QTemporaryDir dir;
    QSslServer server;
    QByteArray location;
    // Copied at construction, before start() changes the process-wide default, so that the
    // destructor can put back exactly what was there.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    int requests = 0;
    // Set on each path where start() returns false, for the test's failure output.
    QString problem;

    bool start(const QByteArray& to) {
        location = to;
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        // -nodes leaves the key without a passphrase, so QSslKey can read it below. The subject
        // alternative name holds the IP address because url() addresses the server by IP, and the
        // client checks the certificate against that.
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                       "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        // waitForFinished() is also false when openssl could not be started, so a machine without
        // it ends here too.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            problem = QStringLiteral("openssl: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
            return false;
        }
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(cert);
        QFile keyFile(key);
        if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
            problem = QStringLiteral("no certificate");
            return false;
        }
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(certs.first());
        conf.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
        server.setSslConfiguration(conf);
        // Qt 6.4's QSslServer signals a connection once its handshake is done, and only so.
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [this] {
            // One signal may stand for several waiting connections, so the queue is drained until
            // it returns null.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                // The request head may arrive in several pieces. The buffer is shared with the
                // handler, so it lasts as long as that connection and each socket has its own.
                auto head = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, head] {
                    *head += s->readAll();
                    // The blank line ends the request head. Answering sooner would count and
                    // answer one request once per piece received.
                    if (!head->contains("\r\n\r\n")) return;
                    ++requests;
                    s->write("HTTP/1.1 302 Found\r\nLocation: " + location +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Closes only after the bytes just written have gone out, so the redirect is
                    // not cut short.
                    s->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free one, so parallel test runs do not collide.
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            problem = server.errorString();
            return false;
        }
        // The default changes last, once the server listens, so a failed start() leaves the
        // process's trust as it was. The certificate is self-signed, so it has to be added as an
        // authority itself.
        QSslConfiguration withOurs = trusted;
        withOurs.addCaCertificates(certs);
        QSslConfiguration::setDefaultConfiguration(withOurs);
        return true;
    }
    QByteArray url(const QByteArray& path) const {
        return "https://127.0.0.1:" + QByteArray::number(server.serverPort()) + path;
    }
    ~TlsRedirector() { QSslConfiguration::setDefaultConfiguration(trusted); }
};

// Polls until the updater is no longer busy and returns false if ms passes first. The panel is
// sampled before busy() is asked, so a label still standing in the final poll is recorded too.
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
    // 3 * 1048576 bytes, which the labels must show as 3.0MB: a megabyte is 2^20 bytes here, as a
    // decimal one would give 3.1MB.
    const QByteArray body = bytesOf(3 * 1048576);
    rig.serveFile("/d/Z-2.0.1.AppImage", FakeReply::binary(200, body).trickled(6, 80));
    Updater u(rig.parts());
    PanelWatch watch;
    u.downloadAndOpen(rig.downloadUrl("/d/Z-2.0.1.AppImage"), sha256Hex(body).toUpper(), kVersion);
    ASSERT_TRUE(runUntilIdle(u, &watch));
    EXPECT_EQ(watch.labels.first(), QStringLiteral("연결 중…"));
    // Looks for at least one label from the middle of the transfer: one ending in " / 3.0MB
    // (50%)" counts, one ending in "(100%)" does not. Without this, a panel that jumped straight
    // to the end would pass.
    bool partial = false;
    for (const QString& l : watch.labels)
        partial = partial || (l.endsWith(QStringLiteral("%)")) && l.contains(QStringLiteral(" / 3.0MB  (")) &&
                              !l.contains(QStringLiteral("(100%)")));
    EXPECT_TRUE(partial) << watch.labels.join('|').toStdString();
    EXPECT_TRUE(watch.maxima.contains(100));
    // An upper-case digest names the same bytes; a file that is no AppImage is handed over as it is.
    ASSERT_EQ(rig.rec.messages.size(), 1);
    EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("업데이트 파일을 받았습니다"));
    // Not an AppImage: the user is not asked to run it, and it is not made executable.
    EXPECT_EQ(rig.rec.messages[0].body,
              QStringLiteral("다운로드 폴더의 Z-2.0.1.AppImage 에 받은 파일을 저장했습니다. AppImage 파일이 "
                             "아니어서 설치하지 않았고 실행할 수 없게 두었습니다. 새 버전은 "
                             "www.example.test/sticker 에서 직접 받을 수 있습니다."));
    const QString placed = rig.downloadsDir() + QStringLiteral("/Z-2.0.1.AppImage");
    EXPECT_EQ(readFile(placed), body);
    EXPECT_EQ(rig.rec.revealed, QStringList{placed});
    // The list covers both folders, so this also proves that nothing stayed behind in the
    // temporary one.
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
    // Equality rather than contains(): a percentage range must not appear even once, and the panel
    // must have been seen at least once.
    EXPECT_EQ(watch.maxima, QSet<int>{0});
    EXPECT_EQ(readFile(rig.downloadsDir() + QStringLiteral("/Z.AppImage")), body);
}

// However much and however fast the server sends, the download holds no more than a small buffer in
// memory: the body goes to the file as it comes, and the cap or the announced length ends it.
TEST(UpdateDownload, MemoryStaysBoundedWhateverTheServerSends) {
    // 160 * 2^20 = 167772160 bytes. The third case announces exactly this many and must succeed,
    // so the cap is inclusive; one byte over a cap is covered by the failure cases further down.
    const qint64 cap = qint64(160) << 20;
    // Built before the baseline is measured, so its own 1 MiB does not count as growth.
    const QByteArray piece = bytesOf(1 << 20);
    const QString tooLarge = QStringLiteral("받을 파일이 160MB를 넘습니다");
    struct Case {
        const char* name;
        FakeReply reply;
        QString title;
        QString bodyStart;
    } cases[] = {
        {"endless, no length", FakeReply::endlessTrickle(piece, 1), QStringLiteral("업데이트 다운로드 실패"),
         tooLarge},
        {"endless, in chunks", FakeReply::endlessTrickle(piece, 1).inChunks(),
         QStringLiteral("업데이트 다운로드 실패"), tooLarge},
        {"a length at the cap", FakeReply::endlessTrickle(piece, 1).announcing(cap),
         QStringLiteral("업데이트 파일을 받았습니다"), QStringLiteral("다운로드 폴더의 Z.AppImage")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        rig.serveFile("/d/Z.AppImage", c.reply);
        UpdateParts parts = rig.parts();
        parts.maxDownloadBytes = cap;
        Updater u(parts);
        // The condition is never true, so this waits the full 200 ms and lets start-up work settle
        // before the baseline is taken.
        waitUntil([] { return false; }, 200);
        // The peak is reset before the baseline is read, so that both describe the same starting
        // point.
        const bool peakKnown = resetPeak();
        const qint64 before = statusKiB("VmRSS:");
        qint64 highest = before;
        u.downloadAndOpen(rig.downloadUrl("/d/Z.AppImage"), QString(), kVersion);
        ASSERT_TRUE(waitUntil(
            [&] {
                // Sampling is the fallback where the peak cannot be reset; it can miss a short
                // spike, which VmHWM would catch.
                highest = std::max(highest, statusKiB("VmRSS:"));
                return !u.busy();
            },
            120000));
        if (peakKnown) highest = std::max(highest, statusKiB("VmHWM:"));
        // 24 * 1024 KiB is 24 MiB, against a body of up to 160 MiB: keeping the body in memory
        // would exceed this many times over, while ordinary buffers fit.
        EXPECT_LT(highest - before, 24 * 1024) << "KiB before " << before << ", at most " << highest;
        ASSERT_EQ(rig.rec.messages.size(), 1);
        EXPECT_EQ(rig.rec.messages[0].title, c.title);
        EXPECT_TRUE(rig.rec.messages[0].body.startsWith(c.bodyStart))
            << rig.rec.messages[0].body.toStdString();
    }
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
        // A label with "MB" shows that the transfer has begun, so the cancellation meets a
        // download with data already under way and not merely one that is connecting.
        ASSERT_TRUE(waitUntil([&] { return u.panel() && u.panel()->status().contains(QStringLiteral("MB")); },
                              10000));
        if (byClose)
            u.panel()->close();
        else
            u.panel()->cancelTapped();
        // Checked with no event loop turn in between: cancelling has to take effect within the
        // call itself.
        EXPECT_FALSE(u.busy());
        EXPECT_EQ(u.panel(), nullptr);
        // Half a second for late network or timer events, which could otherwise bring a message, a
        // second log line or a file after the checks had passed.
        waitUntil([] { return false; }, 500);
        EXPECT_TRUE(rig.rec.messages.isEmpty());
        EXPECT_EQ(logMessages().mid(logBefore), QStringList{QStringLiteral("업데이트 사용자 취소 v2.0.1")});
        EXPECT_TRUE(leftFiles(rig).isEmpty()) << leftFiles(rig).join('\n').toStdString();
    }
}

TEST(UpdateDownload, FailuresTellTheUserAndLeaveNoFile) {
    // Each row names the start of the expected message and changes only the limit it is about. The
    // announced length of 262145 is one over its cap of 262144 while only 1000 bytes are sent, so
    // counting received bytes could never refuse it; the announcement must.
    struct Case {
        const char* name;
        FakeReply reply;
        QString problemStart;
        // In bytes. 262144 is 256 KiB, which the message has to show as 0.25MB.
        qint64 cap = UpdateRules::maxDownloadBytes;
        // Seconds without new data before giving up. The stall row sets 0.5, and the same figure
        // must appear in the message.
        double idle = 60;
        // Upper limit for the whole failure. Rows with slow replies set 12000, so that sitting out
        // the reply does not pass as a timely refusal.
        int withinMs = 20000;
        // Seconds for the whole download, however steadily data comes. The trickle row keeps
        // sending, so the idle limit of 60 does not end it and only the 1.5 second deadline can.
        double deadline = UpdateRules::downloadDeadlineSeconds;
    } cases[] = {
        {"a 404 page", FakeReply::html(404, "<h1>not here</h1>"), QStringLiteral("HTTP 404")},
        {"a redirect to a missing page", FakeReply::redirect(302, "/app/d/gone"), QStringLiteral("HTTP 404")},
        {"an endless body", FakeReply::endlessTrickle(bytesOf(65536), 1),
         QStringLiteral("받을 파일이 0.25MB를 넘습니다"), 262144},
        {"a length over the cap", FakeReply::binary(200, bytesOf(1000)).announcing(262145).trickled(2, 25000),
         QStringLiteral("받을 파일이 0.25MB를 넘습니다"), 262144, 60, 12000},
        {"a stall", FakeReply::binary(200, bytesOf(100000)).trickled(2, 25000),
         QStringLiteral("0.5초 동안 받은 내용이 없습니다"), UpdateRules::maxDownloadBytes, 0.5, 12000},
        {"a trickle past the deadline", FakeReply::endlessTrickle("x", 20), QStringLiteral("시간 초과"),
         UpdateRules::maxDownloadBytes, 60, 12000, 1.5},
        {"a closed connection", FakeReply::closeConnection(), QStringLiteral("연결 실패")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        rig.serveFile("/d/Z.AppImage", c.reply);
        UpdateParts parts = rig.parts();
        parts.maxDownloadBytes = c.cap;
        parts.downloadIdleSeconds = c.idle;
        parts.downloadDeadlineSeconds = c.deadline;
        Updater u(parts);
        const qsizetype logBefore = logMessages().size();
        QElapsedTimer clock;
        clock.start();
        u.downloadAndOpen(rig.downloadUrl("/d/Z.AppImage"), QString(), kVersion);
        // Waits longer than any withinMs, so a late failure is reported by the elapsed time check
        // rather than as a hang.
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

// A chain of redirects, as download mirrors make them, is followed to its end, up to ten of them;
// an eleventh, and a step to another scheme, are refused in words the user reads.
// A temporary folder with no room left: the user reads that the disk is full and where, not Qt's
// "unknown error". The folder is a tiny tmpfs in a private mount namespace of a child run of this
// test, which does the download.
TEST(UpdateDownload, AFullTemporaryFolderIsSaidToBeFull) {
    const QByteArray full = qgetenv("ZR_FULL_TEMP_DIR");
    // The variable is set only for the child run. That run does the download and returns before
    // the unshare part, so it starts no further child.
    if (!full.isEmpty()) {
        UpdateRig rig;
        // 2 MiB against a tmpfs of 256 KiB, eight times its size, so the write must fail partway.
        rig.serveFile("/d/Z.AppImage", FakeReply::binary(200, bytesOf(2 << 20)));
        UpdateParts parts = rig.parts();
        parts.tempDir = QString::fromLocal8Bit(full);
        Updater u(parts);
        u.downloadAndOpen(rig.downloadUrl("/d/Z.AppImage"), QString(), kVersion);
        ASSERT_TRUE(waitIdle(u));
        ASSERT_EQ(rig.rec.messages.size(), 1);
        EXPECT_TRUE(rig.rec.messages[0].body.startsWith(
            QStringLiteral("디스크 공간이 부족합니다(임시 폴더 ") + parts.tempDir + QStringLiteral(")")))
            << rig.rec.messages[0].body.toStdString();
        // leftFiles() looks in the rig's own temporary folder, which is not the one used here, so
        // the full folder is checked directly.
        EXPECT_TRUE(QDir(parts.tempDir).isEmpty());
        return;
    }
    // Plain -m needs root rights. Where it fails, -r adds a user namespace in which the current
    // user counts as root and may mount.
    const QStringList unshare =
        QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) == 0
            ? QStringList{QStringLiteral("-m")}
            : QStringList{QStringLiteral("-rm")};
    // execute() also gives a non-zero result when unshare is not installed, so that leads to a
    // skip as well.
    if (QProcess::execute(QStringLiteral("unshare"), unshare + QStringList{QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no private mount namespace here; .ci/run runs it again as root";
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZR_FULL_TEMP_DIR"), dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // After sh -c, the first argument becomes $0, the folder to mount on, and the rest become
    // "$@", the test program and its filter. The mount exists only in the child's namespace and
    // goes with it, so the parent can still remove its folder. exec passes on the test program's
    // own exit code.
    child.start(
        QStringLiteral("unshare"),
        unshare +
            QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("mount -t tmpfs -o size=256k tmpfs \"$0\" && exec \"$@\""), dir.path(),
                        QCoreApplication::applicationFilePath(),
                        QStringLiteral("--gtest_filter=UpdateDownload.AFullTemporaryFolderIsSaidToBeFull")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code alone is not enough: it is also 0 when the filter matches no test or the test
    // is skipped. The summary must say that one test passed.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

TEST(UpdateDownload, RedirectChains) {
    const QByteArray body = bytesOf(70000);
    struct Case {
        const char* name;
        // The number of redirect answers, not of requests: a chain that succeeds makes one more
        // request, for the file itself.
        int hops;
        QByteArray last; // where the last hop points
        QString failure; // empty: the file arrives
    } cases[] = {
        {"1 hop", 1, {}, {}},
        {"2 hops", 2, {}, {}},
        {"3 hops", 3, {}, {}},
        {"10 hops", 10, {}, {}},
        {"11 hops", 11, {}, QStringLiteral("주소 이동(리디렉션)이 너무 많습니다")},
        {"to a local file", 2, "file:///etc/hostname",
         QStringLiteral("안전하지 않은 주소로의 이동(리디렉션)을 거부했습니다")},
        {"to ftp", 1, "ftp://127.0.0.1:9/Z.AppImage",
         QStringLiteral("안전하지 않은 주소로의 이동(리디렉션)을 거부했습니다")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        const auto hop = [](int i) { return "/h" + QByteArray::number(i) + "/Z.AppImage"; };
        // Hop i points to hop i + 1 and the last one to c.last or, if that is empty, to the blob.
        // With 2 hops, /h0 answers 302 to /h1 and /h1 answers 307 to /cdn/blob, so both status
        // codes are followed.
        for (int i = 0; i < c.hops; ++i) {
            const QByteArray to = i + 1 < c.hops     ? rig.downloadUrl(hop(i + 1)).toUtf8()
                                  : c.last.isEmpty() ? rig.downloadUrl("/cdn/blob").toUtf8()
                                                     : c.last;
            rig.serveFile(hop(i), FakeReply::redirect(i % 2 ? 307 : 302, to));
        }
        rig.serveFile("/cdn/blob", FakeReply::binary(200, body));
        Updater u(rig.parts());
        u.downloadAndOpen(rig.downloadUrl(hop(0)), sha256Hex(body), kVersion);
        ASSERT_TRUE(runUntilIdle(u));
        ASSERT_EQ(rig.rec.messages.size(), 1);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("업데이트 파일을 받았습니다"));
            EXPECT_EQ(readFile(rig.downloadsDir() + QStringLiteral("/Z.AppImage")), body);
            // Exactly one request: the file is fetched once, with no separate probe beforehand.
            EXPECT_EQ(rig.server.requests(QStringLiteral("app"), "/cdn/blob").size(), 1);
            // No cookie the first answer may set travels on.
            EXPECT_FALSE(rig.server.requests(QStringLiteral("app"), "/cdn/blob")[0].hasHeader("Cookie"));
        } else {
            EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("업데이트 다운로드 실패"));
            EXPECT_TRUE(rig.rec.messages[0].body.startsWith(c.failure))
                << rig.rec.messages[0].body.toStdString();
            // Telling for the 11 hop chain, whose last redirect leads to the blob: ten are
            // followed as far as /h10 and the eleventh is not. In the other two failing chains
            // nothing points there.
            EXPECT_TRUE(rig.server.requests(QStringLiteral("app"), "/cdn/blob").isEmpty());
            EXPECT_TRUE(leftFiles(rig).isEmpty()) << leftFiles(rig).join('\n').toStdString();
        }
    }
}

// From https down to http is refused, wherever in the chain it comes.
TEST(UpdateDownload, RedirectFromHttpsToHttpRefused) {
    UpdateRig rig;
    // The target exists and would answer 200, so a failure cannot come from a missing file.
    rig.serveFile("/cdn/blob", FakeReply::binary(200, bytesOf(5000)));
    // Declared before the Updater, so it is destroyed after it and its certificate stays trusted
    // for the updater's whole life.
    TlsRedirector tls;
    ASSERT_TRUE(tls.start(rig.downloadUrl("/cdn/blob").toUtf8())) << tls.problem.toStdString();
    // Reached over plain http first: going up to https is fine, coming down again is not.
    rig.serveFile("/d/Z.AppImage", FakeReply::redirect(302, tls.url("/Z.AppImage")));
    Updater u(rig.parts());
    u.downloadAndOpen(rig.downloadUrl("/d/Z.AppImage"), QString(), kVersion);
    ASSERT_TRUE(runUntilIdle(u));
    // Shows that the https step was reached and answered. Without this, a failed TLS handshake
    // could be mistaken for the refusal being tested.
    EXPECT_GE(tls.requests, 1);
    ASSERT_EQ(rig.rec.messages.size(), 1);
    EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("업데이트 다운로드 실패"));
    EXPECT_TRUE(rig.rec.messages[0].body.startsWith(
        QStringLiteral("안전하지 않은 주소로의 이동(리디렉션)을 거부했습니다")))
        << rig.rec.messages[0].body.toStdString();
    EXPECT_TRUE(rig.server.requests(QStringLiteral("app"), "/cdn/blob").isEmpty());
}

// A digest with a trailing line feed is not the digest: the file goes, the snooze stays as it was.
TEST(UpdateDownload, DigestMismatch) {
    UpdateRig rig;
    const QByteArray body = bytesOf(5000);
    rig.serveFile("/d/Z.AppImage", FakeReply::binary(200, body));
    // "1.0" differs from kVersion, so overwriting the entry with the offered version would be
    // noticed.
    userDefaults()->setValue(QStringLiteral("lumora.update.snoozeVersion"), QStringLiteral("1.0"));
    Updater u(rig.parts());
    // The body matches the first 64 characters, so only the added line feed can cause the
    // mismatch. Trimming the digest before comparing would make this test fail.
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
    // This key was not set above, so its absence shows that the failed download started no new
    // snooze period.
    EXPECT_FALSE(userDefaults()->contains(QStringLiteral("lumora.update.snoozeUntil")));
}

// "지금 업데이트" with an address that forms none, or names no web address: the user hears why.
TEST(UpdateDownload, UnusableAddressAnswersTheUser) {
    // A new rig for each address, so the single expected message belongs to this address alone.
    for (const char* url : {"", "not a url at all", "file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        SCOPED_TRACE(url);
        UpdateRig rig;
        Updater u(rig.parts());
        const qsizetype logBefore = logMessages().size();
        u.downloadAndOpen(QString::fromLatin1(url), QString(), kVersion);
        // No waiting comes before this: the address is refused inside downloadAndOpen itself, with
        // the message and the log line already there when it returns.
        EXPECT_FALSE(u.busy());
        ASSERT_EQ(rig.rec.messages.size(), 1);
        EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("업데이트 다운로드 실패"));
        EXPECT_EQ(logMessages().mid(logBefore),
                  QStringList{QStringLiteral("업데이트 다운로드 실패: 다운로드 주소 오류")});
    }
}
