#pragma once

#include "platform/group_process.h"

#include <QMap>
#include <QString>
#include <functional>
#include <optional>

// The environment of a command: the application's own with TERM, CLICOLOR, PAGER and GIT_PAGER set
// for output that a note can hold.
QMap<QString, QString> terminalEnvironment(const QMap<QString, QString>& own);

// Starts /bin/zsh -c `script` in a group of its own with its output on `출력fd`; the child's id, or nothing.
std::optional<pid_t> 터미널그룹스폰(const QString& script, int 출력fd, const QMap<QString, QString>& env);

// What a finished run shows: the text for the note and, unless it timed out, the folder it ended in.
struct TerminalResult {
    QString text;
    std::optional<QString> cwd;
};
TerminalResult shapeTerminalOutput(const GroupProcess::Outcome& run);

using TerminalCompletion = std::function<void(const QString& text, const std::optional<QString>& cwd)>;
// Runs the command in the folder on a thread of its own, at most `제한초` seconds, and calls the
// completion once on the main thread (not at all once the application has quit). Its group is
// `owner`'s, for GroupProcess::hangUp.
void 터미널실행(const QString& cwd, const QString& cmd, double 제한초, TerminalCompletion 완료,
                quintptr owner = 0);
