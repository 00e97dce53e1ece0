/*
 * Registers itself as the screen provider while it lives; a zero flip reference becomes the first
 * screen's maxY, which setScreens leaves unchanged.
 */
#include "fake_screens.h"

FakeScreens::FakeScreens(QList<ScreenInfo> screens, double flipRef)
    : screens_(std::move(screens)), flipRef_(flipRef) {
    if (flipRef_ == 0 && !screens_.isEmpty()) flipRef_ = screens_.first().frame.maxY();
    setScreenProvider(this);
}

FakeScreens::~FakeScreens() {
    setScreenProvider(nullptr);
}

void FakeScreens::setScreens(QList<ScreenInfo> screens) {
    screens_ = std::move(screens);
    Q_EMIT screensChanged();
}
