#pragma once

#include "platform/desktops.h"

#include <QHash>
#include <QList>
#include <QPair>

// Desktops held in memory, installed as the process's backend while it lives.
class FakeDesktops : public DesktopsBackend {
public:
    explicit FakeDesktops(quint32 count = 4, quint32 current = 0);
    ~FakeDesktops() override;

    bool isSupported = true;
    quint32 count;
    quint32 current;
    QHash<quint64, quint32> windows;      // window → desktop
    QList<QPair<quint64, quint32>> moves; // every setWindowDesktop, in order

    bool supported() override { return isSupported; }
    std::optional<quint32> desktopCount() override;
    std::optional<quint32> currentDesktop() override;
    std::optional<quint32> windowDesktop(quint64 window) override;
    bool setWindowDesktop(quint64 window, quint32 desktop) override;
};
