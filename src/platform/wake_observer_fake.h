#pragma once

#include "platform/wake_observer.h"

// A wake source the test drives, installed as the process's while it lives.
class FakeWakeObserver : public WakeObserver {
    Q_OBJECT
public:
    FakeWakeObserver() { setWakeObserver(this); }
    ~FakeWakeObserver() override { setWakeObserver(nullptr); }
    void wake() { emit woke(); }
};
