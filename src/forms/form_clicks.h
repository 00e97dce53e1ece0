#pragma once

#include <QPointF>
#include <functional>
#include <qnamespace.h>

class StickyController;

// Offers a click in a note's body (viewport coordinates) to the form or sticker that owns the note's
// text, in the fixed order of the forms; true when one of them took it. A click that hits no token is
// an ordinary click into the text; a double click's second press comes here as well. Last, with Alt held, an
// ordinary note (no log-in, sticker or feed) offers the click to `wordLookup` (word translation, a floor
// above this one).
using WordLookup = std::function<bool(StickyController*, QPointF)>;
bool routeFormClick(StickyController* note, QPointF point, Qt::KeyboardModifiers modifiers,
                    const WordLookup& wordLookup);

// The form handlers in routing order. Each checks its own note's mode first and answers whether it
// took the click.
bool loginExtraHandleClick(StickyController* note, QPointF point); // the log-in note's extra buttons
bool uploadModeHandleClick(StickyController* note, QPointF point);
bool reportModeHandleClick(StickyController* note, QPointF point);
bool loginModeHandleClick(StickyController* note, QPointF point);
bool feedModeHandleClick(StickyController* note, QPointF point);
