#pragma once

#include "core/exchange_records.h"

#include <QString>
#include <functional>
#include <memory>

// The friend chooser as its users see it (the chat sticker opens one): a window listing the
// messenger friends but the user, ending once by a pick, a refused session or the user's close,
// each told through its callback at most once. Built by the social windows; the application installs
// the factory.
class FriendPicker {
public:
    struct Request {
        QString token;
        QString meId;
        QString initialFilter;
        std::function<void(const LumoraUser&)> onPick;
        std::function<void()> onAuth;
        std::function<void()> onClose;
    };

    virtual ~FriendPicker() = default;
    // Shows the window and loads the friend list.
    virtual void show() = 0;
    // Ends the picker without a callback and hides its window (the log-out reset).
    virtual void close() = 0;
    virtual bool finished() const = 0;

    using Factory = std::function<std::unique_ptr<FriendPicker>(Request)>;
    // The installed factory; nothing until the application installs one.
    static std::unique_ptr<FriendPicker> make(Request request);
    static void setFactory(Factory factory);
};
