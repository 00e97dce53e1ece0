#include "forms/form_clicks.h"
#include "notes/sticky_controller.h"

bool loginExtraHandleClick(StickyController*, QPointF) {
    return false;
}
bool loginModeHandleClick(StickyController* note, QPointF) {
    return note && note->login.mode && false;
}
