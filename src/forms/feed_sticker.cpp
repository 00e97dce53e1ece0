#include "forms/form_clicks.h"
#include "notes/sticky_controller.h"

bool feedModeHandleClick(StickyController*, QPointF) {
    return false;
}
