/*
 * Keeps one process-wide factory and builds pickers through it; make() returns null while none is
 * installed.
 */
#include "account/friend_picker.h"

namespace {
FriendPicker::Factory& factory() {
    static FriendPicker::Factory f;
    return f;
}
} // namespace

std::unique_ptr<FriendPicker> FriendPicker::make(Request request) {
    return factory() ? factory()(std::move(request)) : nullptr;
}

void FriendPicker::setFactory(Factory f) {
    factory() = std::move(f);
}
