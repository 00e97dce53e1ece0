#pragma once

#include <QString>

class AppDelegate;

// What every check group of the built-in self-test gets: the delegate under test and the check and
// notice outputs. A check prints "PASS " or "FAIL " and its label; a failing one clears the all-pass
// flag and the run goes on. A notice (a part that cannot run on this machine) neither passes nor fails.
class SelfTest {
public:
    explicit SelfTest(AppDelegate* app) : app_(app) {}

    AppDelegate* app() const { return app_; }
    void check(bool ok, const QString& label);
    void notice(const QString& text);
    bool allPass() const { return allPass_; }

private:
    AppDelegate* app_;
    bool allPass_ = true;
};
