#include "modes/terminal_runner.h"

#include "modes/terminal_rules.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QWaitCondition>
#include <thread>

namespace {

// The application object, while completions may still be delivered to it.
struct Delivery {
    QMutex lock; // guards `closed` and `live`
    QWaitCondition ended;
    bool closed = false;
    int live = 0;        // run threads not yet finished
    bool hooked = false; // main thread only
};
Delivery& delivery() {
    static auto* d = new Delivery; // never destroyed: a run's thread may outlive the statics
    return *d;
}

// At quit: no more completions, and every group still running is killed. The killed runs' threads
// are then given a moment to finish: one still shaping its output while the process tears down its
// statics would crash the exit.
void closeTerminalRuns() {
    Delivery& d = delivery();
    {
        QMutexLocker guard(&d.lock);
        d.closed = true;
    }
    GroupProcess::killAllRunning();
    QMutexLocker guard(&d.lock);
    QDeadlineTimer deadline(2000);
    while (d.live > 0)
        if (!d.ended.wait(&d.lock, deadline)) break;
}

GroupProcess::Request shellRequest(const QString& script, const QMap<QString, QString>& env, double limit) {
    GroupProcess::Request r;
    r.program = "/bin/zsh";
    r.arguments = {"/bin/zsh", "-c", script.toUtf8()};
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        r.environment.append((it.key() + u'=' + it.value()).toUtf8());
    r.limitSeconds = limit;
    return r;
}

// Invalid bytes become U+FFFD: one bad byte must not cost the rest of the output and the folder.
QString lenientText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

QMap<QString, QString> ownEnvironment() {
    QMap<QString, QString> env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        env.insert(key, system.value(key));
    return env;
}

} // namespace

QMap<QString, QString> terminalEnvironment(const QMap<QString, QString>& own) {
    QMap<QString, QString> env = own;
    env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    env.insert(QStringLiteral("CLICOLOR"), QStringLiteral("0"));
    env.insert(QStringLiteral("PAGER"), QStringLiteral("cat"));
    env.insert(QStringLiteral("GIT_PAGER"), QStringLiteral("cat"));
    return env;
}

std::optional<pid_t> 터미널그룹스폰(const QString& script, int 출력fd, const QMap<QString, QString>& env) {
    return GroupProcess::spawn(shellRequest(script, env, 0), 출력fd);
}

TerminalResult shapeTerminalOutput(const GroupProcess::Outcome& run) {
    if (!run.started) return {TerminalText::spawnFailed, std::nullopt};
    const bool cut = run.droppedBytes > 0;
    // Cut output: the beginning is shown, the folder line is read from the kept end. Whole output:
    // head and tail are one stretch.
    const TerminalParsed ending = 터미널CWD파싱(터미널ANSI제거(lenientText(run.tail)));
    TerminalParsed parsed = cut ? TerminalParsed{터미널ANSI제거(lenientText(run.head)).trimmed(), ending.cwd}
                                : 터미널CWD파싱(터미널ANSI제거(lenientText(run.head + run.tail)));
    QString text = 터미널출력절단(parsed.본문);
    if (cut) {
        if (!text.isEmpty()) text += u'\n';
        text += TerminalText::outputTooLarge;
    }
    if (run.timedOut) {
        if (!text.isEmpty()) text += u'\n';
        text += TerminalText::timedOut;
    }
    if (text.isEmpty()) text = TerminalText::noOutput;
    return {text, run.timedOut ? std::nullopt : parsed.cwd};
}

void 터미널실행(const QString& cwd, const QString& cmd, double 제한초, TerminalCompletion 완료,
                quintptr owner) {
    Delivery& d = delivery();
    if (!d.hooked) {
        d.hooked = true;
        qAddPostRoutine(closeTerminalRuns);
    }
    GroupProcess::Request request =
        shellRequest(터미널스크립트조립(cwd, cmd), terminalEnvironment(ownEnvironment()), 제한초);
    request.owner = owner;
    {
        QMutexLocker guard(&d.lock);
        ++d.live;
    }
    // One thread per run: a command may hold it for its whole limit.
    std::thread([request, 완료 = std::move(완료)]() mutable {
        const GroupProcess::Outcome outcome = GroupProcess::run(request);
        Delivery& d = delivery();
        QMutexLocker guard(&d.lock);
        if (!d.closed && QCoreApplication::instance()) {
            const TerminalResult result = shapeTerminalOutput(outcome);
            // The completion (and what it holds of a note) goes over whole, to be run and dropped there.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [완료 = std::move(완료), result] { 완료(result.text, result.cwd); }, Qt::QueuedConnection);
        }
        완료 = nullptr;
        --d.live;
        d.ended.wakeAll();
    }).detach();
}
