#pragma once

#include <QString>
#include <optional>
#include <utility>

class SelfTest;

// Assistant chat lines and history (the friend filter's checks join them with the friend windows).
void selfTestGroup14(SelfTest& t);
// Terminal mode: the line rules, real shell runs with their limit and group kill, the stored state.
void selfTestGroup16(SelfTest& t);
// The assistant chat toggle.
void selfTestChatToggle(SelfTest& t);

// Runs a terminal command and turns the main thread's event loop until its completion came.
std::pair<QString, std::optional<QString>> 터미널동기실행(const QString& cwd, const QString& cmd,
                                                          double 제한초);
