#pragma once

#include "notes/screens.h"

#include <ostream>

// Readable rectangles and points in test failures.
inline void PrintTo(const ScreenRect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}
inline void PrintTo(const ScreenPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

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
