#pragma once

#include "core/clock.h"

// Virtual time for tests that drive sync, forms and features: the application's own virtual clock.
using ManualClock = VirtualClock;
