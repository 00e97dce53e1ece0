#pragma once

#include "features/feature_engine.h"

// The village sticker's form and handlers, as the engine calls them.
FeatureKindHooks villageKindHooks();
// One action in the village ("" looks around).
void villageAct(StickyController* note, const QString& action);
