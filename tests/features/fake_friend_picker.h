#pragma once

#include "account/friend_picker.h"

#include <QList>
#include <memory>

// A friend picker double: records what it was asked and lets the test pick, refuse or close, as the
// real window would report it.
class FakeFriendPicker : public FriendPicker {
public:
    struct Log {
        QList<Request> requests;
        int shown = 0;
        int closed = 0;   // by the sticker (close())
        int released = 0; // pickers destroyed
        QList<FakeFriendPicker*> open;
    };

    FakeFriendPicker(Request r, std::shared_ptr<Log> log) : request_(std::move(r)), log_(std::move(log)) {
        log_->requests << request_;
        log_->open << this;
    }
    ~FakeFriendPicker() override {
        ++log_->released;
        log_->open.removeAll(this);
    }
    void show() override { ++log_->shown; }
    void close() override {
        ++log_->closed;
        finished_ = true;
    }
    bool finished() const override { return finished_; }

    // What the window reports: each ends the picker, and only the first counts.
    void pick(const LumoraUser& user) {
        if (finished_) return;
        finished_ = true;
        request_.onPick(user);
    }
    void refuse() {
        if (finished_) return;
        finished_ = true;
        request_.onAuth();
    }
    void closeByUser() {
        if (finished_) return;
        finished_ = true;
        request_.onClose();
    }

    // Installs the double as the factory for as long as the returned log is kept by the test.
    static std::shared_ptr<Log> install() {
        auto log = std::make_shared<Log>();
        FriendPicker::setFactory(
            [log](Request r) { return std::make_unique<FakeFriendPicker>(std::move(r), log); });
        return log;
    }

private:
    Request request_;
    std::shared_ptr<Log> log_;
    bool finished_ = false;
};
