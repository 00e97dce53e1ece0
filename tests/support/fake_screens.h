#pragma once

#include "notes/screens.h"

// Any arrangement of displays, installed as the process's screen provider while it lives.
class FakeScreens : public ScreenProvider {
public:
    explicit FakeScreens(QList<ScreenInfo> screens, double flipRef = 0);
    ~FakeScreens() override;

    QList<ScreenInfo> screens() const override { return screens_; }
    double flipReference() const override { return flipRef_; }
    void setScreens(QList<ScreenInfo> screens);

private:
    QList<ScreenInfo> screens_;
    double flipRef_;
};
