#pragma once
#include <QObject>
#include <functional>

// Runs `work` once on the event loop after every visible top-level window has been exposed (the
// window system shows it), or after `longestWaitMs` when one never is (no window manager, a hidden
// desktop). Work that is not needed to show the windows waits for this, so it does not compete with
// drawing them at launch.
void runAfterWindowsShown(QObject* owner, std::function<void()> work, int longestWaitMs = 2000);
