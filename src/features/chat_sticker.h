#pragma once

#include "features/feature_engine.h"

// The chat sticker's form and handlers, as the engine calls them.
FeatureKindHooks chatKindHooks();
