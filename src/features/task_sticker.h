#pragma once

#include "features/feature_engine.h"

// The task sticker's form and handlers, as the engine calls them.
FeatureKindHooks taskKindHooks();
