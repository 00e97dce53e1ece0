#pragma once

#include "features/feature_engine.h"

#include <QPointF>
#include <QString>
#include <QStringList>

// The village sticker: typed actions in the village service's world, with the place, the belongings,
// the newest three results and the service's hint written into the form.

FeatureKindHooks villageKindHooks();
QString villageTemplate();

bool villageHandleClick(StickyController* note, QPointF point);
// The messenger id, or "guest".
QString villageOwner();
// Sends one action ("상태" when empty) and fills the form from the reply.
void villageAct(StickyController* note, const QString& text);
// The opening look-around, and a second one 0.8 s later when the owner changed meanwhile.
void villageOpened(StickyController* note);
// Writes the kept results between the action line and the form's own hint line.
void villageShowResults(StickyController* note, const QStringList& results);
