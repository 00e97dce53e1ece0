#pragma once

#include <QList>
#include <QSet>
#include <QtGlobal>
#include <optional>

// Desktop Spaces as the notes see them: a Space id is a virtual desktop's index + 1, and a window
// number is the note window's native id. With no desktop support every query answers nothing and
// every move fails, and notes simply stay where the window manager puts them. Main thread only.
class CGSSpaceBridge {
public:
    // While true the bridge behaves as if desktops were unsupported (the self-test uses it).
    static bool forceUnavailable;

    static bool available();
    static std::optional<qint64> currentActiveSpaceID();
    // The Spaces in desktop order.
    static std::optional<QList<qint64>> orderedSpaceIDs();
    static std::optional<QSet<qint64>> allSpaceIDs();
    static bool moveWindow(qint64 windowNumber, qint64 toSpace);
    // The Space a window itself is on; nothing when it cannot be read or the window is on every Space.
    static std::optional<qint64> windowSpaceID(qint64 windowNumber);
};

// The Space of desktop number n (1 to 16) in the ordered list, when the list has that many.
std::optional<qint64> targetSpaceID(qint64 desktopNumber, const std::optional<QList<qint64>>& ordered);
