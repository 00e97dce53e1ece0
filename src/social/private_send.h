#pragma once

#include <functional>

class StickyController;

// A note holding private profile answers leaves this computer only after the user said yes on a
// confirmation sticker; any other note goes at once. Without an application to ask, nothing goes.
void askBeforeSendingPrivateNote(StickyController* note, std::function<void()> send);
