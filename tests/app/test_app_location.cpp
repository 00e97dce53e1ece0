/*
 * Checks how a program running as an AppImage outside the applications folders is offered a move
 * into them, and what that move does. The path rules are asked directly; the offer learns the
 * image's path from a replaceable hook and keeps its time in the user defaults, which the tests
 * set and clear to play another day. The move works on real files below the home folder, while
 * hooks for the single instance, the start and the quit record the order of steps. Home and
 * `XDG_DATA_HOME` must therefore point at scratch folders before these tests run.
 */
#include "app/app_location.h"
#include "app/toast.h"
#include "core/user_defaults.h"
#include "notes/note_views.h"
#include "support/fake_screens.h"
#include "support/recording_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

using namespace AppLocation;

namespace {
const ScreenInfo kMain{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}};

// Creates missing parent folders first and returns false when the file can't be opened or is
// written short, so callers can assert on their setup. The executable bit goes to the owner alone.
bool writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return true;
}

// A file that can't be opened reads as "<missing>", so a comparison tells it apart from an empty
// one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(AppLocation, PathRules) {
    const QString h = QDir::homePath();
    // A folder that reaches ~/Applications only through a symlink.
    QDir().mkpath(h + "/Applications/real");
    // The image below this link is not created here: the rule has to resolve the folder even
    // though the file at the end of the path may not exist.
    QFile::link(h + "/Applications/real", h + "/linked");
    struct Case {
        const char* name;
        QString path;
        // Two separate answers, not opposites: the Desktop is neither inside the applications
        // folders nor a download place, and an image there still gets the "temporary place"
        // message below.
        bool inside, looksDownloaded;
    } cases[] = {
        {"system folder", "/Applications/루모라스티커.app", true, false},
        {"the folder itself", "/Applications", true, false},
        {"home folder", h + "/Applications/Zovida.AppImage", true, false},
        {"through a symlink", h + "/linked/Zovida.AppImage", true, false},
        {"a name that only begins alike", "/Applications2/가짜.app", false, false},
        {"Downloads", h + "/Downloads/Zovida.AppImage", false, true},
        {"Desktop", h + "/Desktop/Zovida.AppImage", false, false},
        {"trash", h + "/.Trash/Zovida.AppImage", false, true},
        {"translocated", "/private/var/folders/xx/T/AppTranslocation/abc/d/루모라스티커.app", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pathIsInsideApplications(c.path, h), c.inside);
        EXPECT_EQ(pathLooksTranslocatedOrDownloads(c.path), c.looksDownloaded);
    }
    EXPECT_TRUE(offerMessage(h + "/Downloads/Z.AppImage").startsWith("다운로드 폴더에서 실행 중입니다."));
    EXPECT_TRUE(offerMessage(h + "/Desktop/Z.AppImage").startsWith("임시 위치에서 실행 중입니다."));
    // Only an AppImage outside the applications folders is offered the move.
    EXPECT_EQ(movableImagePath(h + "/Downloads/Z.AppImage", h), h + "/Downloads/Z.AppImage");
    // An empty path stands for a run that is not from an AppImage.
    EXPECT_FALSE(movableImagePath("", h));
    EXPECT_FALSE(movableImagePath("/usr/bin/zovidarodode", h));
    EXPECT_FALSE(movableImagePath(h + "/Applications/Z.AppImage", h));
    // Once a day.
    EXPECT_TRUE(offerIsDue(std::nullopt, 5));
    // One second short of a day is 1000 + 86399 = 87399 and not yet due; 87400 is. With no stored
    // time the offer is due whatever the clock says.
    EXPECT_FALSE(offerIsDue(1000, 1000 + 86399));
    EXPECT_TRUE(offerIsDue(1000, 1000 + 86400));
}

TEST(AppLocation, TheOfferShowsOnceADayAsAConfirmSticker) {
    FakeScreens screens({kMain});
    RecordingApp app;
    const QString image = QDir::homePath() + "/Downloads/Zovida.AppImage";
    // Replaces the lookup of the running image; the offer goes by this path, and the test puts no
    // file there.
    app.runningImagePath = [&image] { return image; };
    app.offerMoveToApplicationsIfNeeded();
    ASSERT_EQ(app.notes.size(), 1);
    EXPECT_TRUE(app.notes[0]->confirm.active);
    EXPECT_TRUE(app.notes[0]->textView->toPlainText().contains("다운로드 폴더에서 실행 중입니다."));
    // The time is stored when the sticker is shown, not when the user answers it, which is why the
    // call that follows adds no second one.
    EXPECT_TRUE(userDefaults()->contains(dismissedAtKey));
    app.offerMoveToApplicationsIfNeeded();
    EXPECT_EQ(app.notes.size(), 1);
    // A day later it shows again; a build (no AppImage) never.
    userDefaults()->setValue(dismissedAtKey, nowSeconds() - 86400);
    app.offerMoveToApplicationsIfNeeded();
    EXPECT_EQ(app.notes.size(), 2);
    // With the stored time gone the offer would be due again, so the empty path is what keeps the
    // count at 2.
    userDefaults()->remove(dismissedAtKey);
    app.runningImagePath = [] { return QString(); };
    app.offerMoveToApplicationsIfNeeded();
    EXPECT_EQ(app.notes.size(), 2);
}

// The move on a fake AppImage, a script that says it started: the older copy goes to the trash, the
// new copy is in place and started, the notes were saved and the single instance let go before
// that, and only then does this one quit.
TEST(AppLocation, TheMoveStartsTheNewCopyBeforeQuitting) {
    FakeScreens screens({kMain});
    const QString h = QDir::homePath();
    const QString image = h + "/Downloads/Zovida.AppImage";
    const QString started = h + "/started";
    // `$0` is the path the script was started by, so the file it writes shows which copy ran.
    const QByteArray script = "#!/bin/sh\necho \"$0\" > '" + started.toUtf8() + "'\n";
    ASSERT_TRUE(writeFile(image, script, true));
    ASSERT_TRUE(writeFile(h + "/Applications/Zovida.AppImage", "old copy"));

    AppDelegate app;
    app.newNote("keep me");
    QStringList events;
    // A new note is written after a delay, so a store file that exists at this moment comes from a
    // save made by the move itself.
    app.releaseInstance = [&] { events << (QFile::exists(app.storeURL) ? "release after save" : "release"); };
    // Kept so that the hook can note the call and still launch the script.
    const auto realStart = app.startProgram;
    app.startProgram = [&](const QString& path) {
        events << "start";
        return realStart(path);
    };
    // Recording instead of quitting keeps the test process alive for the checks after the move.
    app.quitApplication = [&] { events << "quit"; };
    app.moveToApplicationsNow(image);

    EXPECT_EQ(events, (QStringList{"release after save", "start", "quit"}));
    const QString destination = h + "/Applications/Zovida.AppImage";
    EXPECT_EQ(readFile(destination), script);
    EXPECT_TRUE(QFileInfo(destination).isExecutable());
    EXPECT_EQ(readFile(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/Zovida.AppImage"), "old copy");
    EXPECT_TRUE(QFile::exists(image)); // the downloaded one stays where it was
    // The script runs in a process of its own, so its file may appear some time after the move has
    // returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, 5000));
    EXPECT_EQ(readFile(started).trimmed(), destination.toUtf8());
    // Until this process ends it keeps saving what is typed: the new copy reads the notes only after
    // that (the data folder's lock).
    QFile::remove(app.storeURL);
    app.saveNow();
    EXPECT_TRUE(QFile::exists(app.storeURL));
    // Hidden files are listed too, so a temporary copy under a dot name would be noticed.
    EXPECT_EQ(QDir(h + "/Applications").entryList(QDir::Files | QDir::Hidden),
              QStringList{"Zovida.AppImage"});
}

TEST(AppLocation, AFailedMoveKeepsThisCopyRunning) {
    FakeScreens screens({kMain});
    const QString h = QDir::homePath();
    const QString destination = h + "/Applications/Zovida.AppImage";
    struct Case {
        const char* name;
        bool imageExists, starts;
        const char* toast;
        QStringList events;
    } cases[] = {
        {"the copy fails", false, true, copyFailedToast, {}},
        {"the new copy does not start", true, false, startFailedToast, {"release", "start", "retake"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(destination);
        const QString image = h + "/Downloads/" + c.name + ".AppImage";
        if (c.imageExists) {
            ASSERT_TRUE(writeFile(image, "image", true));
        }
        AppDelegate app;
        QStringList events;
        app.releaseInstance = [&] { events << "release"; };
        // Taking the instance back comes after the failed start: it was let go for the new copy,
        // and this process now goes on as the running one.
        app.retakeInstance = [&] {
            events << "retake";
            return true;
        };
        // In the first case the copy has already failed, so this is not reached and its `starts`
        // value plays no part.
        app.startProgram = [&](const QString&) {
            events << "start";
            return c.starts;
        };
        app.quitApplication = [&] { events << "quit"; };
        // Toast windows are counted across the whole process, so an earlier case's toast may still
        // be there; the check is for one more, not for one.
        const qsizetype toastsBefore = ToastStore::windows().size();
        app.moveToApplicationsNow(image);
        EXPECT_EQ(events, c.events);
        ASSERT_EQ(ToastStore::windows().size(), toastsBefore + 1);
        EXPECT_EQ(ToastStore::windows().last()->message(), QString::fromUtf8(c.toast));
        // Still the one that saves the notes.
        QFile::remove(app.storeURL);
        app.saveNow();
        EXPECT_TRUE(QFile::exists(app.storeURL));
        // Nothing half-written is left in the applications folder.
        for (const QString& f : QDir(h + "/Applications").entryList(QDir::Files | QDir::Hidden))
            EXPECT_EQ(f, QStringLiteral("%1.AppImage").arg(c.name));
    }
}
