#pragma once

#include <QPointF>

class StickyController;

// Offers a click in a note's body (viewport coordinates) to the form or sticker that owns the note's
// text, in the fixed order of the forms; true when one of them took it. A click that hits no token is
// an ordinary click into the text.
bool routeFormClick(StickyController* note, QPointF point);
