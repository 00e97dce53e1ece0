#pragma once

#include "features/feature_engine.h"
#include "features/remote_rules.h"

#include <QPointF>
#include <QString>

// The remote-session sticker: the sessions the remote-session server reports for the user's three
// keys, one shown at a time with the tail of its log, an order to the shown session, and a log page.
// Replies land only where they were asked for: the session display on the main page and for the
// session fetched, a log fill on the visit of the log page that asked.

FeatureKindHooks remoteKindHooks();
QString remoteTemplate();
QString remoteLogPageTemplate();

// The keys of the entry lines when all three are filled (kept in the keychain when they changed),
// else the saved ones.
RemoteKeys remoteKeys(StickyController* note);
bool remoteHandleClick(StickyController* note, QPointF point);
void remoteRefresh(StickyController* note);
void remoteShowSession(StickyController* note);
void remoteSend(StickyController* note);
void remoteFillLogPage(StickyController* note);
