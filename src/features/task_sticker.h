#pragma once

#include "features/feature_engine.h"
#include "features/task_orders.h"

// The task-order sticker's form and handlers, as the engine calls them.
FeatureKindHooks taskKindHooks();
