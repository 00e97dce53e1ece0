#pragma once

#include "features/feature_engine.h"

// The task-order sticker's form and handlers, as the engine calls them.
FeatureKindHooks taskKindHooks();
// Reads the orders again (from the main page).
void taskRefresh(StickyController* note);
