#pragma once

#include "core/error_log.h"
#include "core/user_defaults.h"
#include "platform/program_launch.h"
#include "support/fake_service_server.h"
#include "support/test_files.h"
#include "update/updater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The error log's messages of this test, without their times.
inline QStringList logMessages() {
    QStringList out;
    for (const QString& line : ErrorLog::recent(ErrorLog::maxLines))
        out.append(line.section(u' ', 1));
    return out;
}

inline QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// What the self-update showed and asked, and what it did to the process.
struct UpdateRecord {
    struct Message {
        QString title;
        QString body;
    };
    QList<Message> messages;
    QList<Message> prompts;
    QList<bool> promptSilent;
    std::function<void(bool)> answer; // of the last prompt
    QStringList revealed;
    QStringList started;
    QStringList events; // release, start, retake, quit, save in order
};

// A fake application server, a temporary and a Downloads folder, and every part of the update
// recorded. `startWorks`, `saveWorks` and `instanceTaken` decide how the process steps go; a program
// that starts is really started.
struct UpdateRig {
    FakeServiceServer server;
    QTemporaryDir temp;
    UpdateRecord rec;
    bool startWorks = true;
    bool retakeWorks = true;
    bool saveWorks = true;
    bool instanceTaken = true; // by the program started, at once
    QString appImage;
    qint64 lastStarted = 0;
    QString current = QStringLiteral("2.0.0");

    // The versions a roll-back remembered belong to the test that made them.
    ~UpdateRig() { userDefaults()->remove(QString::fromLatin1(UpdateRules::failedVersionsKey)); }

    QString tempDir() const { return temp.path() + QStringLiteral("/tmp"); }
    QString downloadsDir() const { return temp.path() + QStringLiteral("/Downloads"); }

    UpdateParts parts() {
        QDir().mkpath(tempDir());
        UpdateParts p;
        p.appBase = server.serviceBase(QStringLiteral("app"));
        p.currentVersion = current;
        p.downloadPage = QStringLiteral("www.example.test/sticker");
        p.tempDir = tempDir();
        p.downloadsDir = downloadsDir();
        p.architecture = QStringLiteral("x86_64");
        p.appImagePath = [this] { return appImage; };
        p.showMessage = [this](const QString& t, const QString& b) { rec.messages.append({t, b}); };
        p.askToUpdate = [this](const QString& t, const QString& text, bool silent,
                               std::function<void(bool)> a) {
            rec.prompts.append({t, text});
            rec.promptSilent.append(silent);
            rec.answer = std::move(a);
        };
        p.reveal = [this](const QString& path) { rec.revealed.append(path); };
        p.saveNotes = [this] {
            rec.events.append(QStringLiteral("save"));
            return saveWorks;
        };
        p.releaseInstance = [this] { rec.events.append(QStringLiteral("release")); };
        p.retakeInstance = [this] {
            rec.events.append(QStringLiteral("retake"));
            return retakeWorks;
        };
        p.startProgram = [this](const QString& program) -> std::optional<qint64> {
            rec.events.append(QStringLiteral("start"));
            rec.started.append(program);
            if (!startWorks) return std::nullopt;
            const std::optional<pid_t> pid = ProgramLaunch::start(program);
            if (pid) lastStarted = *pid;
            return pid ? std::optional<qint64>(*pid) : std::nullopt;
        };
        p.programEnded = [](qint64 pid) { return ProgramLaunch::ended(pid_t(pid)); };
        p.instanceHolder = [this] {
            return instanceTaken && lastStarted ? std::optional<qint64>(lastStarted) : std::nullopt;
        };
        p.stopProgram = [this](qint64 pid) {
            rec.events.append(QStringLiteral("stop"));
            return ProgramLaunch::stop(pid_t(pid), 1000);
        };
        p.trialPath = temp.path() + QStringLiteral("/update-trial.json");
        p.newInstanceWaitSeconds = 3;
        p.quit = [this] { rec.events.append(QStringLiteral("quit")); };
        return p;
    }

    void serveManifest(const QJsonObject& manifest) {
        server.route(QStringLiteral("app"), "GET", "/api/sticker/version", {FakeReply::json(200, manifest)});
    }
    QString downloadUrl(const QByteArray& path) const {
        return server.serviceBase(QStringLiteral("app")) + QString::fromLatin1(path);
    }
    void serveFile(const QByteArray& path, const FakeReply& reply) {
        server.route(QStringLiteral("app"), "GET", path, {reply});
    }
};

// Turns the event loop until the updater is idle again (or the time is up).
inline bool waitIdle(const Updater& u, int ms = 15000) {
    return waitUntil([&] { return !u.busy(); }, ms);
}
