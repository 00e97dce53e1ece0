#pragma once

#include "features/feature_engine.h"

// The remote sticker's form and handlers, as the engine calls them.
FeatureKindHooks remoteKindHooks();
// Fetches the sessions with the saved keys.
void remoteRefresh(StickyController* note);
