#pragma once

#include <QList>
#include <QString>
#include <functional>

class AppDelegate;

// What every check group of the built-in self-test gets: the delegate under test and the check and
// notice outputs. A check prints "PASS " or "FAIL " and its label; a failing one clears the all-pass
// flag and the run goes on. A notice (a part that cannot run on this machine) neither passes nor fails.
class SelfTest {
public:
    explicit SelfTest(AppDelegate* app) : app_(app) {}

    AppDelegate* app() const { return app_; }
    void check(bool ok, const QString& label);
    // Goes to the system log (syslog and standard error), never to the check lines on standard output.
    void notice(const QString& text);
    bool allPass() const { return allPass_; }

private:
    AppDelegate* app_;
    bool allPass_ = true;
};

// One numbered check group of the run. The runner runs the table in index order, so a test can plant
// a check into a group and see how the run ends.
struct SelfTestGroup {
    int index = 0;
    std::function<void(SelfTest&)> run;
};
using SelfTestTable = QList<SelfTestGroup>;
using SelfTestAdjust = std::function<void(SelfTestTable&)>;
