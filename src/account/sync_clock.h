#pragma once

#include "core/clock.h"

// Cloud sync's time and delayed work (debounces, retries, the pull timer, the log-in limiter) come
// from the application's one clock.
using SyncClock = Clock;
