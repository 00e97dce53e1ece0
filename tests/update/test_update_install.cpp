#include "update/update_install.h"
#include "update/update_leftovers.h"
#include "update/update_trial.h"
#include "update_rig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kVersion = QStringLiteral("2.0.1");

QByteArray markedProgram() {
    return readFile(QStringLiteral(ZR_MARKED_PROGRAM));
}

// The marked program stamped as a type-2 AppImage, with `tail` after it (a different release).
QByteArray appImage(const QByteArray& tail, bool stamped = true) {
    QByteArray b = markedProgram();
    if (stamped) b.replace(8, 3, QByteArray("AI\x02", 3));
    return b + tail;
}

// The marked program that stays until it is killed, as the application itself does.
QByteArray lastingRelease() {
    QByteArray b = readFile(QStringLiteral(ZR_MARKED_HANGING));
    b.replace(8, 3, QByteArray("AI\x02", 3));
    return b;
}

// The marked program that ends at once with status 127, as one missing a library does.
QByteArray failingRelease() {
    QByteArray b = readFile(QStringLiteral(ZR_MARKED_FAILING));
    b.replace(8, 3, QByteArray("AI\x02", 3));
    return b;
}

// The permission bits of a file (0 when it is missing).
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : 0;
}

QByteArray withMark(QByteArray image, const QByteArray& from, const QByteArray& to) {
    const qsizetype at = image.indexOf(from);
    if (at >= 0) image.replace(at, from.size(), to);
    return image;
}

struct InstallFixture {
    QTemporaryDir root;
    QString home() const { return root.path() + QStringLiteral("/home"); }
    QString program() const { return home() + QStringLiteral("/Applications/ZovidaRodode.AppImage"); }
    QString downloads() const { return home() + QStringLiteral("/Downloads"); }
    QString temp() const { return root.path() + QStringLiteral("/tmp"); }
    QString download() const { return temp() + QStringLiteral("/lumora-update-a1B2c3D4e5F6g7H8.bin"); }
    QString trial() const { return root.path() + QStringLiteral("/data/update-trial.json"); }
    QByteArray running = appImage("old release");

    InstallFixture() {
        writeFile(program(), running);
        QFile::setPermissions(program(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    UpdateInstallRequest request(const QByteArray& image, bool withSha = true) {
        writeFile(download(), image);
        UpdateInstallRequest r;
        r.file = download();
        r.digest = sha256Hex(image);
        r.version = kVersion;
        r.sha256 = withSha ? sha256Hex(image).toUpper() : QString();
        r.serverName = QStringLiteral("ZovidaRodode-2.0.1-x86_64.AppImage");
        r.appImage = program();
        r.downloadsDir = downloads();
        r.tempDir = temp();
        r.architecture = QStringLiteral("x86_64");
        r.trialPath = trial();
        return r;
    }
    QStringList hiddenFilesBesideP() const {
        return QDir(QFileInfo(program()).absolutePath())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// The log of a hand-off after a refusal; `rc` is 0 exactly when a given sha256 named the image.
QStringList handOffLog(int rc) {
    return {QStringLiteral("설치: 시작"),           QStringLiteral("설치: 마운트 완료"),
            QStringLiteral("설치: 서명확인 시작"),  QStringLiteral("설치: 서명확인 rc=%1").arg(rc),
            QStringLiteral("설치: 폴백 경로 진입"), QStringLiteral("설치: 파일 배치 완료")};
}
} // namespace

TEST(AppImageFile, MarkAndUpdateInformation) {
    QTemporaryDir dir;
    const QString marked = dir.path() + QStringLiteral("/a");
    writeFile(marked, appImage("tail"));
    EXPECT_TRUE(AppImageFile::isType2(marked));
    EXPECT_EQ(AppImageFile::updateInfo(marked), QStringLiteral("zsync|zovidarodode-test-mark"));
    const QString plain = dir.path() + QStringLiteral("/b");
    writeFile(plain, appImage("tail", false));
    EXPECT_FALSE(AppImageFile::isType2(plain));
    EXPECT_EQ(AppImageFile::updateInfo(plain), QStringLiteral("zsync|zovidarodode-test-mark"));
    const QString script = dir.path() + QStringLiteral("/c");
    writeFile(script, "#!/bin/sh\nAI\x02 echo hi\n");
    EXPECT_FALSE(AppImageFile::isType2(script));
    EXPECT_EQ(AppImageFile::updateInfo(script), QString());
    // A cut file or one whose section table points past its end reads as unmarked, without a crash.
    const QByteArray image = appImage("");
    for (const qsizetype size : {qsizetype(20), qsizetype(64), image.size() / 2, image.size() - 40}) {
        const QString cut = dir.path() + QStringLiteral("/cut");
        writeFile(cut, image.left(size));
        EXPECT_EQ(AppImageFile::updateInfo(cut), QString()) << size;
    }
    QByteArray wild = image;
    wild.replace(0x28, 8, QByteArray("\xff\xff\xff\xff\xff\xff\xff\x7f", 8));
    writeFile(dir.path() + QStringLiteral("/wild"), wild);
    EXPECT_EQ(AppImageFile::updateInfo(dir.path() + QStringLiteral("/wild")), QString());
}

// In place: the verified artifact waits beside P, executable, to be tried; P is untouched until the
// new program has taken over, and then holds exactly the artifact while its former program is kept.
TEST(UpdateInstall, InPlace) {
    InstallFixture f;
    const QByteArray next = appImage("new release");
    const UpdateInstallOutcome out = installUpdate(f.request(next));
    EXPECT_EQ(out.end, UpdateInstallOutcome::End::relaunch);
    EXPECT_EQ(out.program, f.program());
    EXPECT_EQ(readFile(f.program()), f.running);
    EXPECT_EQ(readFile(out.staged), next);
    EXPECT_EQ(modeOf(out.staged), 0755);
    EXPECT_EQ(f.hiddenFilesBesideP(), (QStringList{QStringLiteral(".ZovidaRodode-2.0.1.new"),
                                                   QStringLiteral("ZovidaRodode.AppImage")}));
    EXPECT_EQ(out.previous,
              QFileInfo(f.program()).absolutePath() + QStringLiteral("/.ZovidaRodode-2.0.1.old"));
    ASSERT_EQ(putStagedInPlace(out.staged, out.program, out.previous), std::nullopt);
    EXPECT_EQ(readFile(f.program()), next);
    EXPECT_EQ(modeOf(f.program()), 0755);
    EXPECT_EQ(readFile(out.previous), f.running);
    EXPECT_FALSE(QFile::exists(f.download()));
    EXPECT_FALSE(QFile::exists(f.downloads()));
    EXPECT_EQ(logMessages(),
              (QStringList{QStringLiteral("설치: 시작"), QStringLiteral("설치: 마운트 완료"),
                           QStringLiteral("설치: 서명확인 시작"), QStringLiteral("설치: 서명확인 rc=0")}));
}

// P reached through a link (a launcher's link into ~/Applications) is replaced at its real place.
TEST(UpdateInstall, LinkedProgramIsResolved) {
    InstallFixture f;
    const QString link = f.root.path() + QStringLiteral("/link.AppImage");
    ASSERT_TRUE(QFile::link(f.program(), link));
    const QByteArray next = appImage("new release");
    UpdateInstallRequest r = f.request(next);
    r.appImage = link;
    const UpdateInstallOutcome out = installUpdate(r);
    EXPECT_EQ(out.end, UpdateInstallOutcome::End::relaunch);
    EXPECT_EQ(out.program, f.program());
    ASSERT_EQ(putStagedInPlace(out.staged, out.program, out.previous), std::nullopt);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(f.program()), next);
}

// Every refusal: P stays as it was, the file lands in Downloads under its name, and the log says so.
TEST(UpdateInstall, RefusalsHandOff) {
    struct Case {
        const char* name;
        int rc;
        std::function<UpdateInstallRequest(InstallFixture&, const QByteArray&)> make;
    } cases[] = {
        {"no sha256", 1, [](InstallFixture& f, const QByteArray& next) { return f.request(next, false); }},
        {"another application", 0,
         [](InstallFixture& f, const QByteArray& next) {
             return f.request(withMark(next, "zovidarodode-test-mark", "another-apps-mark-0000"));
         }},
        {"no APPIMAGE", 0,
         [](InstallFixture& f, const QByteArray& next) {
             UpdateInstallRequest r = f.request(next);
             r.appImage.clear();
             return r;
         }},
        {"running outside Applications", 0,
         [](InstallFixture& f, const QByteArray& next) {
             UpdateInstallRequest r = f.request(next);
             r.appImage = f.root.path() + QStringLiteral("/elsewhere.AppImage");
             writeFile(r.appImage, f.running);
             return r;
         }},
        {"sha256 of other bytes", 1,
         [](InstallFixture& f, const QByteArray& next) {
             UpdateInstallRequest r = f.request(next);
             r.sha256 = sha256Hex("other");
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        const QByteArray next = appImage("new release");
        const UpdateInstallRequest r = c.make(f, next);
        const QByteArray artifact = readFile(r.file);
        const UpdateInstallOutcome out = installUpdate(r);
        EXPECT_EQ(out.end, UpdateInstallOutcome::End::handOff);
        EXPECT_EQ(readFile(f.program()), f.running);
        EXPECT_EQ(f.hiddenFilesBesideP(), QStringList{QStringLiteral("ZovidaRodode.AppImage")});
        const QString placed = f.downloads() + QStringLiteral("/ZovidaRodode-2.0.1-x86_64.AppImage");
        EXPECT_EQ(out.placedPath, placed);
        EXPECT_TRUE(out.inDownloads);
        EXPECT_EQ(readFile(placed), artifact);
        EXPECT_EQ(modeOf(placed), 0644);
        EXPECT_FALSE(QFile::exists(r.file));
        EXPECT_EQ(logMessages().mid(logMessages().size() - 6), handOffLog(c.rc));
        ErrorLog::record(QStringLiteral("--"));
    }
}

TEST(UpdateInstall, NotAnAppImage) {
    InstallFixture f;
    const QByteArray next = appImage("new release", false);
    UpdateInstallRequest r = f.request(next);
    r.serverName.clear();
    const UpdateInstallOutcome out = installUpdate(r);
    EXPECT_EQ(out.end, UpdateInstallOutcome::End::notAnImage);
    EXPECT_EQ(readFile(f.program()), f.running);
    EXPECT_EQ(readFile(out.placedPath), next);
    EXPECT_EQ(QFileInfo(out.placedPath).fileName(), QStringLiteral("ZovidaRodode-2.0.1-x86_64.AppImage"));
    EXPECT_EQ(modeOf(out.placedPath), 0644);
    EXPECT_EQ(logMessages(),
              (QStringList{QStringLiteral("설치: 시작"), QStringLiteral("업데이트 마운트 실패"),
                           QStringLiteral("설치: 다운로드 폴더 확인 ") + f.downloads()}));
}

// The Downloads folder already holds the name: a folder and a user's own file are never replaced, the
// same verified bytes are.
TEST(UpdateInstall, HandOffNeverOverwritesTheUsersFiles) {
    InstallFixture f;
    const QString name = QStringLiteral("/ZovidaRodode-2.0.1-x86_64.AppImage");
    QDir().mkpath(f.downloads() + name); // a folder of that name
    writeFile(f.downloads() + QStringLiteral("/ZovidaRodode-2.0.1-x86_64 (2).AppImage"), "the user's own");
    const QByteArray next = appImage("new release");
    const UpdateInstallOutcome out = installUpdate(f.request(next, false));
    EXPECT_EQ(out.placedPath, f.downloads() + QStringLiteral("/ZovidaRodode-2.0.1-x86_64 (3).AppImage"));
    EXPECT_EQ(readFile(out.placedPath), next);
    EXPECT_TRUE(QFileInfo(f.downloads() + name).isDir());
    EXPECT_EQ(readFile(f.downloads() + QStringLiteral("/ZovidaRodode-2.0.1-x86_64 (2).AppImage")),
              "the user's own");

    // The same release again: it takes the place of its own earlier copy.
    const UpdateInstallOutcome again = installUpdate(f.request(next, false));
    EXPECT_EQ(again.placedPath, out.placedPath);
    EXPECT_EQ(QDir(f.downloads()).entryList(QDir::Files).size(), 2);
}

// A file that cannot go into Downloads goes to the home folder; one that no folder takes is removed
// rather than left, named, in the temporary folder that the next clean-up sweeps.
TEST(UpdateInstall, AFileDownloadsCannotTakeGoesHomeOrIsNotNamed) {
    struct Case {
        const char* name;
        bool homeTakesIt;
    } cases[] = {{"home folder", true}, {"no folder", false}};
    const QByteArray homeBefore = qgetenv("HOME");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        writeFile(f.downloads(), "Downloads is a file here");
        const QString home = f.root.path() + QStringLiteral("/elsewhere");
        if (c.homeTakesIt)
            QDir().mkpath(home);
        else
            writeFile(home, "the home folder is a file here");
        qputenv("HOME", QFile::encodeName(home));
        const QByteArray next = appImage("new release");
        const UpdateInstallOutcome out = installUpdate(f.request(next, false));
        qputenv("HOME", homeBefore);
        EXPECT_EQ(out.end, UpdateInstallOutcome::End::handOff);
        EXPECT_FALSE(out.inDownloads);
        EXPECT_EQ(out.placed, c.homeTakesIt);
        EXPECT_FALSE(QFile::exists(f.download()));
        if (c.homeTakesIt) {
            EXPECT_EQ(out.placedPath, home + QStringLiteral("/ZovidaRodode-2.0.1-x86_64.AppImage"));
            EXPECT_EQ(readFile(out.placedPath), next);
            EXPECT_EQ(logMessages().last(), QStringLiteral("설치: 파일 배치 완료"));
        } else {
            EXPECT_EQ(out.placedPath, QString());
            EXPECT_TRUE(logMessages().last().startsWith(
                QStringLiteral("설치: 파일 배치 실패, 받은 파일을 지웠습니다: ")));
        }
    }
}

// The folder of P is read-only (a bind mount as root, the mode otherwise): P stays, the file goes to
// Downloads.
TEST(UpdateInstall, ReadOnlyFolder) {
    InstallFixture f;
    const QByteArray next = appImage("new release");
    const UpdateInstallRequest r = f.request(next);
    const QString folder = QFileInfo(f.program()).absolutePath();
    const QStringList args = {r.file,     r.digest,       r.version, r.sha256,
                              r.appImage, r.downloadsDir, r.tempDir, r.trialPath};
    QProcess child;
    if (geteuid() == 0) {
        QStringList shell = {
            QStringLiteral("-m"),
            QStringLiteral("sh"),
            QStringLiteral("-c"),
            QStringLiteral("mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" && "
                           "exec \"$@\""),
            folder,
            QStringLiteral(ZR_INSTALL_CHILD)};
        child.start(QStringLiteral("unshare"), shell + args);
    } else {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        child.start(QStringLiteral(ZR_INSTALL_CHILD), args);
    }
    ASSERT_TRUE(child.waitForFinished(30000));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    if (geteuid() == 0 && child.exitCode() != 0)
        GTEST_SKIP() << "no private mount namespace here: " << child.readAllStandardError().toStdString();
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("handOff\n"))) << out.toStdString();
    EXPECT_EQ(readFile(f.program()), f.running);
    EXPECT_EQ(readFile(f.downloads() + QStringLiteral("/ZovidaRodode-2.0.1-x86_64.AppImage")), next);
    EXPECT_EQ(logMessages().mid(logMessages().size() - 6), handOffLog(0));
}

// The whole road from "지금 업데이트": the download is staged, the restart hands the process over in
// order (notes saved, instance released, the staged program started, then quit once it holds the
// instance), the new program takes P's name, and the former one is kept until the new one has proved
// itself.
TEST(UpdateInstall, RestartAfterInPlace) {
    UpdateRig rig;
    InstallFixture f;
    const QByteArray next = lastingRelease();
    rig.appImage = f.program();
    rig.serveFile("/d/ZovidaRodode-2.0.1-x86_64.AppImage", FakeReply::binary(200, next));
    Updater u(rig.parts());
    u.downloadAndOpen(rig.downloadUrl("/d/ZovidaRodode-2.0.1-x86_64.AppImage"), sha256Hex(next), kVersion);
    ASSERT_TRUE(waitUntil([&] { return rig.rec.events.contains(QStringLiteral("quit")); }, 20000));
    EXPECT_EQ(rig.rec.events, (QStringList{"save", "release", "start", "quit"}));
    const QString staged = QFileInfo(f.program()).absolutePath() + QStringLiteral("/.ZovidaRodode-2.0.1.new");
    EXPECT_EQ(rig.rec.started, QStringList{staged});
    EXPECT_EQ(readFile(f.program()), next);
    EXPECT_EQ(f.hiddenFilesBesideP(), (QStringList{QStringLiteral(".ZovidaRodode-2.0.1.old"),
                                                   QStringLiteral("ZovidaRodode.AppImage")}));
    const std::optional<UpdateTrial> trial = UpdateTrials::read(rig.parts().trialPath);
    ASSERT_TRUE(trial);
    EXPECT_EQ(trial->phase, UpdateTrial::Phase::installed);
    EXPECT_TRUE(rig.rec.messages.isEmpty());
    // A run on trial for an earlier take-over proves that one only, never this newer record.
    UpdateTrials::prove(rig.parts().trialPath, trial->since - 1);
    EXPECT_EQ(f.hiddenFilesBesideP().size(), 2);
    UpdateTrials::prove(rig.parts().trialPath, trial->since);
    EXPECT_EQ(f.hiddenFilesBesideP(), QStringList{QStringLiteral("ZovidaRodode.AppImage")});
    EXPECT_FALSE(UpdateTrials::read(rig.parts().trialPath));
    ProgramLaunch::stop(pid_t(rig.lastStarted), 0);
}

namespace {
// The id of a run that has ended.
qint64 endedRun() {
    QProcess p;
    p.start(QStringLiteral(ZR_MARKED_PROGRAM), {});
    p.waitForStarted(10000);
    const qint64 pid = p.processId();
    p.waitForFinished(10000);
    return pid;
}

// A take-over as the record keeps it: P holds the new program (or still the former one), the former
// kept beside it, the run on trial `pid`.
struct TrialFixture : InstallFixture {
    QByteArray next = appImage("new release");
    QString folder() const { return QFileInfo(program()).absolutePath(); }
    QString previous() const { return folder() + QStringLiteral("/.ZovidaRodode-2.0.1.old"); }
    QString staged() const { return folder() + QStringLiteral("/.ZovidaRodode-2.0.1.new"); }
    UpdateTrial record(UpdateTrial::Phase phase, qint64 pid) {
        UpdateTrial t;
        t.phase = phase;
        t.program = program();
        t.staged = staged();
        t.previous = previous();
        t.version = kVersion;
        t.pid = pid;
        t.pidTicks = ProgramLaunch::startTicks(pid_t(pid)).value_or(0);
        t.since = QDateTime::currentSecsSinceEpoch() - 5;
        EXPECT_EQ(UpdateTrials::write(trial(), t), QString());
        return t;
    }
    // Past the take-over's rename.
    void tookOver() {
        writeFile(previous(), running);
        writeFile(program(), next);
    }
};

QString crashMarker(qint64 pid) {
    return QStringLiteral("%1\t신호 11\tv2.0.1 pid %2")
        .arg(ErrorLog::timestamp(QDateTime::currentDateTimeUtc()))
        .arg(pid);
}
} // namespace

// A run on trial that ended without proof is a failure however it ended: the next launch, first of
// all, puts the former program back under P's name and the record says how the run ended, for the
// former program to tell and to remember that version as one not to offer again (the failing
// version's own settings code is never on the way). A crash counts as
// the run's only when the marker names the run. Before the notes were drawn, even a quit with status
// 0 is no proof.
TEST(UpdateTrial, ARunThatEndedWithoutProofIsPutBackAtTheNextLaunch) {
    struct Case {
        const char* name;
        bool drawn;
        std::optional<QString> ended;
        bool ownCrash;
        bool otherCrash;
        QString how;
    } cases[] = {
        {"ended by a status or a signal, saying nothing",
         true,
         {},
         false,
         false,
         QStringLiteral("자리잡기 전에 끝나(강제 종료되었거나 시작 중 오류가 났습니다)")},
        {"quit through Qt with status 1", true, QStringLiteral("종료 코드 1"), false, false,
         QStringLiteral("자리잡기 전에 끝나(종료 코드 1)")},
        {"crashed, and its marker names it",
         true,
         {},
         true,
         false,
         QStringLiteral("실행 중에 비정상 종료되어(신호 11)")},
        {"another program's crash is not the run's",
         true,
         {},
         false,
         true,
         QStringLiteral("자리잡기 전에 끝나(강제 종료되었거나 시작 중 오류가 났습니다)")},
        {"quit with status 0 before the notes were drawn", false, QStringLiteral("종료 코드 0"), false, false,
         QStringLiteral("메모를 화면에 띄우기 전에 끝나(종료 코드 0)")},
        {"killed before the notes were drawn",
         false,
         {},
         false,
         false,
         QStringLiteral("메모를 화면에 띄우기 전에 끝나(강제 종료되었거나 시작 중 오류가 났습니다)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig; // forgets the versions remembered here
        TrialFixture f;
        f.tookOver();
        const qint64 run = endedRun();
        const UpdateTrial t = f.record(UpdateTrial::Phase::installed, run);
        if (c.drawn) UpdateTrials::markDrawn(f.trial(), t.since);
        if (c.ended) UpdateTrials::endWithoutProof(f.trial(), t.since, *c.ended);
        std::optional<QString> marker;
        if (c.ownCrash) marker = crashMarker(run);
        if (c.otherCrash) marker = crashMarker(run + 1);
        const qint64 self = QCoreApplication::applicationPid();
        EXPECT_FALSE(UpdateTrials::failedBefore(kVersion));
        EXPECT_EQ(UpdateTrials::atStart(f.trial(), f.program(), self, marker).kind,
                  UpdateTrials::StartStep::Kind::restartPrevious);
        EXPECT_EQ(readFile(f.program()), f.running);
        EXPECT_EQ(f.hiddenFilesBesideP(), QStringList{QStringLiteral("ZovidaRodode.AppImage")});
        EXPECT_FALSE(UpdateTrials::failedBefore(kVersion)) << "the failing version wrote its settings";
        // The former program, started in P's place, says why.
        const UpdateTrials::LaunchStep told = UpdateTrials::atLaunch(f.trial(), f.program(), self, marker, 0);
        EXPECT_EQ(told.kind, UpdateTrials::LaunchStep::Kind::tell);
        EXPECT_EQ(told.title, QStringLiteral("이전 버전으로 되돌렸습니다"));
        EXPECT_EQ(told.message,
                  QStringLiteral("새 버전 v2.0.1 이 ") + c.how +
                      QStringLiteral(" 이전 버전을 다시 제자리에 두고 시작했습니다. 지금까지 쓰던 "
                                     "버전을 그대로 씁니다. 이 버전은 자동 업데이트로 다시 "
                                     "권하지 않습니다."));
        EXPECT_FALSE(UpdateTrials::read(f.trial()));
        EXPECT_TRUE(UpdateTrials::failedBefore(kVersion));
    }
}

// What is put back and why is recorded before P changes, and nothing else: a roll-back
// cut short before its rename is finished by the next launch, one cut short after it is told by the
// former program's; neither leaves anything beside P or offers the version again.
TEST(UpdateTrial, ARollBackCutShortIsFinishedOrToldByTheNextLaunch) {
    const qint64 self = QCoreApplication::applicationPid();
    for (const bool renamedBack : {false, true}) {
        SCOPED_TRACE(renamedBack ? "died after the rename" : "died before the rename");
        UpdateRig rig;
        TrialFixture f;
        f.tookOver();
        const UpdateTrial t = f.record(UpdateTrial::Phase::installed, endedRun());
        UpdateTrials::markDrawn(f.trial(), t.since);
        ASSERT_EQ(UpdateTrials::atStart(f.trial(), f.program(), self, std::nullopt).kind,
                  UpdateTrials::StartStep::Kind::restartPrevious);
        std::optional<UpdateTrial> told = UpdateTrials::read(f.trial());
        ASSERT_TRUE(told);
        EXPECT_EQ(told->phase, UpdateTrial::Phase::told);
        EXPECT_EQ(told->previous, f.previous()) << "the record does not name what it puts back";
        EXPECT_FALSE(UpdateTrials::failedBefore(kVersion));
        // Back to where a death inside the roll-back would have left it.
        if (!renamedBack) {
            ASSERT_EQ(::rename(QFile::encodeName(f.program()).constData(),
                               QFile::encodeName(f.previous()).constData()),
                      0);
            writeFile(f.program(), f.next);
            EXPECT_EQ(UpdateTrials::atStart(f.trial(), f.program(), self, std::nullopt).kind,
                      UpdateTrials::StartStep::Kind::restartPrevious);
        } else {
            EXPECT_EQ(UpdateTrials::atStart(f.trial(), f.program(), self, std::nullopt).kind,
                      UpdateTrials::StartStep::Kind::none);
        }
        EXPECT_EQ(readFile(f.program()), f.running);
        EXPECT_EQ(f.hiddenFilesBesideP(), QStringList{QStringLiteral("ZovidaRodode.AppImage")});
        const UpdateTrials::LaunchStep step =
            UpdateTrials::atLaunch(f.trial(), f.program(), self, std::nullopt, 0);
        EXPECT_EQ(step.kind, UpdateTrials::LaunchStep::Kind::tell);
        EXPECT_EQ(step.title, QStringLiteral("이전 버전으로 되돌렸습니다"));
        EXPECT_TRUE(step.message.contains(QStringLiteral("자리잡기 전에 끝나"))) << qPrintable(step.message);
        EXPECT_FALSE(UpdateTrials::read(f.trial()));
        EXPECT_TRUE(UpdateTrials::failedBefore(kVersion));
    }
}

// A run that drew the notes and then ended by no fault of its own (the session ended, only the quit's
// save failed) is not held against the version: nothing is put back or remembered, and the next
// launch is the run on trial. Once only: a second such ending is put back, saying how it ended.
TEST(UpdateTrial, AnEndingThatIsNotTheVersionsFaultKeepsItOnTrialOnce) {
    UpdateRig rig;
    TrialFixture f;
    f.tookOver();
    const UpdateTrial t = f.record(UpdateTrial::Phase::installed, endedRun());
    UpdateTrials::markDrawn(f.trial(), t.since);
    UpdateTrials::notHeldAgainst(f.trial(), t.since, QStringLiteral("화면(X 세션) 연결이 끊겨"));
    const qint64 self = QCoreApplication::applicationPid();
    EXPECT_EQ(UpdateTrials::atStart(f.trial(), f.program(), self, std::nullopt).kind,
              UpdateTrials::StartStep::Kind::none);
    EXPECT_EQ(UpdateTrials::atLaunch(f.trial(), f.program(), self, std::nullopt, 0).kind,
              UpdateTrials::LaunchStep::Kind::onTrial);
    const std::optional<UpdateTrial> onTrial = UpdateTrials::read(f.trial());
    ASSERT_TRUE(onTrial);
    EXPECT_EQ(onTrial->pid, self);
    EXPECT_FALSE(onTrial->drawn) << "this launch has drawn nothing yet";
    EXPECT_EQ(readFile(f.program()), f.next);
    EXPECT_EQ(readFile(f.previous()), f.running);
    EXPECT_FALSE(UpdateTrials::failedBefore(kVersion));

    // That run draws and the X session ends again.
    UpdateTrial second = *onTrial;
    second.pid = endedRun();
    second.pidTicks = 0;
    ASSERT_EQ(UpdateTrials::write(f.trial(), second), QString());
    UpdateTrials::markDrawn(f.trial(), t.since);
    UpdateTrials::notHeldAgainst(f.trial(), t.since, QStringLiteral("화면(X 세션) 연결이 끊겨"));
    EXPECT_EQ(UpdateTrials::atStart(f.trial(), f.program(), self, std::nullopt).kind,
              UpdateTrials::StartStep::Kind::restartPrevious);
    EXPECT_EQ(readFile(f.program()), f.running);
    const UpdateTrials::LaunchStep told =
        UpdateTrials::atLaunch(f.trial(), f.program(), self, std::nullopt, 0);
    EXPECT_EQ(told.kind, UpdateTrials::LaunchStep::Kind::tell);
    EXPECT_TRUE(
        told.message.contains(QStringLiteral("자리잡기 전에 끝나(화면(X 세션) 연결이 끊겨 다시 끝남)")))
        << qPrintable(told.message);
    EXPECT_TRUE(UpdateTrials::failedBefore(kVersion));
}

// While the run on trial goes on, nothing is put back, whatever else crashed (the former program in
// its own quit, after recording the take-over); a launch that is the run is on trial; a record with no
// run makes the launch the run.
TEST(UpdateTrial, ARunThatGoesOnStaysOnTrial) {
    TrialFixture f;
    f.tookOver();
    QProcess run;
    run.start(QStringLiteral(ZR_MARKED_HANGING), {});
    ASSERT_TRUE(run.waitForStarted(10000));
    const qint64 pid = run.processId();
    f.record(UpdateTrial::Phase::installed, pid);
    const std::optional<QString> formerCrash = crashMarker(QCoreApplication::applicationPid());
    const qint64 self = QCoreApplication::applicationPid();
    EXPECT_EQ(UpdateTrials::atStart(f.trial(), f.program(), self, formerCrash).kind,
              UpdateTrials::StartStep::Kind::none);
    EXPECT_EQ(UpdateTrials::atLaunch(f.trial(), f.program(), self, formerCrash, 0).kind,
              UpdateTrials::LaunchStep::Kind::none);
    EXPECT_EQ(UpdateTrials::atLaunch(f.trial(), f.program(), pid, formerCrash, 0).kind,
              UpdateTrials::LaunchStep::Kind::onTrial);
    EXPECT_EQ(readFile(f.program()), f.next);
    EXPECT_EQ(readFile(f.previous()), f.running);
    EXPECT_FALSE(UpdateTrials::failedBefore(kVersion));
    run.kill();
    run.waitForFinished(5000);

    // The run stood aside (another copy held the notes): this launch is the run now.
    f.record(UpdateTrial::Phase::installed, 0);
    EXPECT_EQ(UpdateTrials::atStart(f.trial(), f.program(), self, std::nullopt).kind,
              UpdateTrials::StartStep::Kind::none);
    EXPECT_EQ(UpdateTrials::read(f.trial())->pid, self);
    // It handed its request over instead: the next launch is the run, not a run that ended.
    UpdateTrials::standAside(f.trial(), self);
    EXPECT_EQ(UpdateTrials::read(f.trial())->pid, 0);
    // Nobody on trial when the running program settles (its claim at the start was not written).
    EXPECT_EQ(UpdateTrials::atLaunch(f.trial(), f.program(), self, std::nullopt, 0).kind,
              UpdateTrials::LaunchStep::Kind::onTrial);
    EXPECT_EQ(UpdateTrials::read(f.trial())->pid, self);
    EXPECT_EQ(readFile(f.program()), f.next);
    EXPECT_FALSE(UpdateTrials::failedBefore(kVersion));
}

// Both processes ended inside the take-over: before its rename, a kept second name of P is all that
// is left of it and goes; after it, P holds a program that never proved itself and the former one goes
// back; the started program itself, past the rename, records the take-over without losing the former.
TEST(UpdateTrial, BothProcessesEndingInsideTheTakeOverLeaveNothingHidden) {
    const qint64 self = QCoreApplication::applicationPid();
    {
        SCOPED_TRACE("before the rename");
        TrialFixture f;
        writeFile(f.staged(), f.next);
        ASSERT_EQ(
            ::link(QFile::encodeName(f.program()).constData(), QFile::encodeName(f.previous()).constData()),
            0);
        f.record(UpdateTrial::Phase::trying, endedRun());
        EXPECT_EQ(UpdateTrials::atStart(f.trial(), f.program(), self, std::nullopt).kind,
                  UpdateTrials::StartStep::Kind::none);
        const UpdateTrials::LaunchStep step =
            UpdateTrials::atLaunch(f.trial(), f.program(), self, std::nullopt, 0);
        EXPECT_EQ(step.title, QStringLiteral("새 버전을 시작하지 못했습니다"));
        EXPECT_EQ(f.hiddenFilesBesideP(), QStringList{QStringLiteral("ZovidaRodode.AppImage")});
        EXPECT_EQ(readFile(f.program()), f.running);
    }
    {
        SCOPED_TRACE("after the rename");
        UpdateRig rig;
        TrialFixture f;
        f.tookOver();
        f.record(UpdateTrial::Phase::trying, endedRun());
        EXPECT_EQ(UpdateTrials::atStart(f.trial(), f.program(), self, std::nullopt).kind,
                  UpdateTrials::StartStep::Kind::restartPrevious);
        EXPECT_EQ(readFile(f.program()), f.running);
        EXPECT_EQ(f.hiddenFilesBesideP(), QStringList{QStringLiteral("ZovidaRodode.AppImage")});
        EXPECT_EQ(UpdateTrials::read(f.trial())->phase, UpdateTrial::Phase::told);
    }
    {
        SCOPED_TRACE("the started program, past the rename");
        TrialFixture f;
        f.tookOver();
        f.record(UpdateTrial::Phase::trying, self);
        EXPECT_EQ(UpdateTrials::atLaunch(f.trial(), f.program(), self, std::nullopt, 0).kind,
                  UpdateTrials::LaunchStep::Kind::onTrial);
        EXPECT_EQ(readFile(f.program()), f.next);
        EXPECT_EQ(readFile(f.previous()), f.running);
        EXPECT_EQ(UpdateTrials::read(f.trial())->phase, UpdateTrial::Phase::installed);
    }
}

// A release that passes every check but cannot run (it ends at once, as one missing a library does,
// or does not start at all): the old program takes P's place again and runs, this process keeps the
// instance, and the user hears why.
TEST(UpdateInstall, ReleaseThatCannotStartRollsBack) {
    struct Case {
        const char* name;
        QByteArray release;
        bool startWorks;
        QString reason;
    } cases[] = {
        {"ends with 127", failingRelease(), true,
         QStringLiteral("새 버전이 시작하자마자 끝났습니다(종료 코드 127).")},
        {"does not start", appImage("new release"), false, QStringLiteral("새 버전을 실행할 수 없습니다.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        InstallFixture f;
        rig.appImage = f.program();
        rig.instanceTaken = false;
        rig.startWorks = c.startWorks;
        rig.serveFile("/d/Z.AppImage", FakeReply::binary(200, c.release));
        Updater u(rig.parts());
        u.downloadAndOpen(rig.downloadUrl("/d/Z.AppImage"), sha256Hex(c.release), kVersion);
        ASSERT_TRUE(
            waitUntil([&] { return rig.rec.events.contains(QStringLiteral("start")) && !u.busy(); }, 20000));
        const QStringList events = c.startWorks
                                       ? QStringList{"save", "release", "start", "stop", "retake", "save"}
                                       : QStringList{"save", "release", "start", "retake", "save"};
        EXPECT_EQ(rig.rec.events, events);
        EXPECT_FALSE(UpdateTrials::read(rig.parts().trialPath));
        EXPECT_EQ(readFile(f.program()), f.running);
        EXPECT_EQ(f.hiddenFilesBesideP(), QStringList{QStringLiteral("ZovidaRodode.AppImage")});
        QProcess old;
        old.start(f.program(), {});
        ASSERT_TRUE(old.waitForFinished(10000));
        EXPECT_EQ(old.exitCode(), 0);
        EXPECT_TRUE(old.readAllStandardOutput().startsWith("zsync|zovidarodode-test-mark"));
        ASSERT_EQ(rig.rec.messages.size(), 1);
        EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("새 버전을 시작하지 못했습니다"));
        EXPECT_EQ(rig.rec.messages[0].body,
                  c.reason + QStringLiteral(
                                 "\n\n이전 버전으로 되돌렸습니다. 지금 쓰던 버전을 계속 쓸 수 있습니다."));
        EXPECT_EQ(logMessages().last(), QStringLiteral("업데이트 재시작 실패: ") + c.reason +
                                            QStringLiteral(" 이전 버전으로 되돌림"));
    }
}

// A failed save keeps the process before it lets go of anything; the new program waits for the next
// launch.
TEST(UpdateInstall, RestartWaitsForTheNotesToBeSaved) {
    UpdateRig rig;
    InstallFixture f;
    const QByteArray next = appImage("new release");
    rig.appImage = f.program();
    rig.saveWorks = false;
    rig.serveFile("/d/Z.AppImage", FakeReply::binary(200, next));
    Updater u(rig.parts());
    u.downloadAndOpen(rig.downloadUrl("/d/Z.AppImage"), sha256Hex(next), kVersion);
    ASSERT_TRUE(waitUntil([&] { return !u.busy(); }, 20000));
    EXPECT_EQ(rig.rec.events, QStringList{"save"});
    EXPECT_EQ(readFile(f.program()), f.running);
    EXPECT_EQ(f.hiddenFilesBesideP(), QStringList{QStringLiteral("ZovidaRodode.AppImage")});
}

// A quit (SIGTERM, the menu) while the file is being installed cannot stop it half-way: it is
// refused, and once the installation has settled the process ends without starting anything. P keeps
// the program that runs; the next launch removes what was staged and says why.
TEST(UpdateInstall, QuitDuringInstallEndsAfterItStartingNothing) {
    UpdateRig rig;
    InstallFixture f;
    const QByteArray next = appImage(QByteArray(48 << 20, 'n'));
    rig.appImage = f.program();
    rig.serveFile("/d/Z.AppImage", FakeReply::binary(200, next));
    Updater u(rig.parts());
    u.downloadAndOpen(rig.downloadUrl("/d/Z.AppImage"), sha256Hex(next), kVersion);
    ASSERT_TRUE(waitUntil([&] { return u.panel() && u.panel()->status() == QStringLiteral("설치 준비 중…"); },
                          30000));
    EXPECT_FALSE(u.panel()->close()); // as the application's quit asks every window
    ASSERT_TRUE(waitUntil([&] { return !u.busy(); }, 30000));
    EXPECT_EQ(rig.rec.events, QStringList{"quit"});
    EXPECT_TRUE(rig.rec.started.isEmpty());
    EXPECT_TRUE(rig.rec.messages.isEmpty());
    EXPECT_EQ(readFile(f.program()), f.running);
    const UpdateTrials::LaunchStep step =
        UpdateTrials::atLaunch(rig.parts().trialPath, f.program(), 1, std::nullopt, 0);
    EXPECT_EQ(step.kind, UpdateTrials::LaunchStep::Kind::tell);
    EXPECT_EQ(step.title, QStringLiteral("새 버전을 설치하지 못했습니다"));
    EXPECT_EQ(f.hiddenFilesBesideP(), QStringList{QStringLiteral("ZovidaRodode.AppImage")});
}

// Nothing unverified is ever executable beside P: a copy that does not match its digest, or a file
// without one, is never made executable (the folder is watched while the installation runs); a kill
// during the copy leaves it private, and a later run removes it and the download, once they have
// lain untouched a while.
TEST(UpdateInstall, NothingUnverifiedIsExecutableAndLeftoversGo) {
    const QByteArray next = appImage(QByteArray(48 << 20, 'n'));
    struct Case {
        const char* name;
        QString sha256;
        bool kill;
    } cases[] = {
        {"another digest", sha256Hex("other bytes"), false},
        {"no digest", QString(), false},
        {"killed while staging", sha256Hex(next), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        UpdateInstallRequest r = f.request(next);
        r.sha256 = c.sha256;
        QProcess child;
        child.start(QStringLiteral(ZR_INSTALL_CHILD), {r.file, r.digest, r.version, r.sha256, r.appImage,
                                                       r.downloadsDir, r.tempDir, r.trialPath});
        ASSERT_TRUE(child.waitForStarted(10000));
        QSet<QString> seen, executable;
        const QDir folder(QFileInfo(f.program()).absolutePath());
        bool killed = false;
        while (!child.waitForFinished(1)) {
            for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
                if (name == QStringLiteral("ZovidaRodode.AppImage")) continue;
                seen.insert(name);
                if (modeOf(folder.filePath(name)) & 0111) executable.insert(name);
                if (c.kill && !killed && QFileInfo(folder.filePath(name)).size() > 0) {
                    ::kill(pid_t(child.processId()), SIGKILL);
                    killed = true;
                }
            }
        }
        EXPECT_TRUE(executable.isEmpty()) << QStringList(executable.values()).join(' ').toStdString();
        EXPECT_EQ(readFile(f.program()), f.running);
        if (c.sha256.isEmpty()) {
            EXPECT_TRUE(seen.isEmpty()) << QStringList(seen.values()).join(' ').toStdString();
        }
        if (!c.kill) continue;
        ASSERT_TRUE(killed);
        const QStringList left = f.hiddenFilesBesideP();
        EXPECT_EQ(left, (QStringList{QStringLiteral(".ZovidaRodode-2.0.1.new"),
                                     QStringLiteral("ZovidaRodode.AppImage")}));
        ASSERT_TRUE(QFile::exists(f.download()));
        // The next launch removes what the record names beside P, and says why. A fresh download may
        // belong to an installation still at work: it stays; later the update check removes it, and
        // only names the download makes: a user's files of like names stay.
        EXPECT_EQ(UpdateTrials::atLaunch(f.trial(), f.program(), 1, std::nullopt, 0).kind,
                  UpdateTrials::LaunchStep::Kind::tell);
        EXPECT_EQ(f.hiddenFilesBesideP(), QStringList{QStringLiteral("ZovidaRodode.AppImage")});
        EXPECT_TRUE(UpdateLeftovers::removeStale(f.temp(), QDateTime::currentDateTimeUtc()).isEmpty());
        const QStringList usersOwn = {QStringLiteral("lumora-update-backup.bin"),
                                      QStringLiteral("lumora-update-a1B2c3D4e5F6g7H8.bin.keep")};
        for (const QString& name : usersOwn)
            writeFile(f.temp() + u'/' + name, "mine");
        writeFile(QFileInfo(f.program()).absolutePath() + QStringLiteral("/.ZovidaRodode-my-backup.old"),
                  "mine");
        UpdateRig rig;
        rig.appImage = f.program();
        UpdateParts parts = rig.parts();
        parts.tempDir = f.temp();
        parts.now = [] { return QDateTime::currentDateTimeUtc().addSecs(3600); };
        Updater u(parts);
        u.check(true);
        EXPECT_FALSE(QFile::exists(f.download()));
        for (const QString& name : usersOwn)
            EXPECT_TRUE(QFile::exists(f.temp() + u'/' + name)) << name.toStdString();
        EXPECT_EQ(f.hiddenFilesBesideP(), (QStringList{QStringLiteral(".ZovidaRodode-my-backup.old"),
                                                       QStringLiteral("ZovidaRodode.AppImage")}));
        EXPECT_EQ(readFile(f.program()), f.running);
        waitUntil([] { return false; }, 300);
    }
}
