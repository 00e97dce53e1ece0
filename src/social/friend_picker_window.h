#pragma once

#include "account/friend_picker.h"
#include "social/social_widgets.h"

#include <QList>
#include <QObject>

class QLabel;
class QLineEdit;

// The friend chooser window: a floating list of the messenger friends (never the user), with quick
// find. It ends once: a pick, a refused session or the user's close, each told through its callback.
class FriendPickerController : public QObject, public FriendPicker {
    Q_OBJECT
public:
    explicit FriendPickerController(Request request, QObject* parent = nullptr);
    ~FriendPickerController() override;

    void show() override;
    void close() override;
    bool finished() const override { return finished_; }

    void applyFilter();
    void pickTapped(int index);

    QWidget* window = nullptr;
    QLineEdit* filterField = nullptr;
    SocialUi::List listBox;
    QLabel* statusLabel = nullptr;
    QList<LumoraUser> friends;
    QList<LumoraUser> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Marks the picker ended and hides the window; the callback (if any) runs after.
    void end();
    Request request_;
    bool finished_ = false;
};
