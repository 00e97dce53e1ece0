#include "social/friend_picker_window.h"

#include "core/text_rules.h"
#include "net/lumora_messenger_api.h"
#include "notes/frame_place.h"
#include "notes/plain_text_widgets.h"
#include "social/friend_filter.h"
#include "social/social_services.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {
constexpr int W = 300, H = 360;
} // namespace

FriendPickerController::FriendPickerController(Request request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {
    window = SocialUi::makeWindow(QStringLiteral("친구 선택"), W, H, true);
    window->installEventFilter(this);
    place(SocialUi::label(window, QStringLiteral("대화할 친구를 고르세요 (입력은 빠른 찾기)"), 10, false,
                          QPalette::WindowText, 0.6),
          H, 16, 334, 268, 16);
    filterField = SocialUi::field(window, QStringLiteral("이니셜/아이디로 빠른 찾기"));
    filterField->setText(request_.initialFilter);
    place(filterField, H, 16, 304, 268, 24);
    connect(filterField, &QLineEdit::textEdited, this, &FriendPickerController::applyFilter);
    listBox = SocialUi::list(window);
    place(listBox.scroll, H, 16, 40, 268, 258);
    statusLabel = SocialUi::label(window, QStringLiteral("불러오는 중…"), 11, false, QPalette::WindowText, 0.6);
    place(statusLabel, H, 16, 14, 268, 18);
}

FriendPickerController::~FriendPickerController() {
    delete window;
}

void FriendPickerController::show() {
    SocialUi::presentCentred(window, true);
    QPointer<FriendPickerController> self(this);
    LumoraAPI::friendList(socialServices().vesk, request_.token, [self](const LumoraAPI::UsersResult& r) {
        onMainWith<FriendPickerController>(self, [r](FriendPickerController* p) {
            if (p->finished_) return;
            if (!r.ok()) {
                if (r.error().text == QLatin1String("auth")) {
                    p->end();
                    if (p->request_.onAuth) p->request_.onAuth();
                } else {
                    p->statusLabel->setText(r.error().text);
                }
                return;
            }
            const QString me = trimSpacesAndTabs(p->request_.meId);
            p->friends.clear();
            for (const LumoraUser& u : r.value()) {
                const QString id = trimSpacesAndTabs(u.id);
                if (!id.isEmpty() && id != me) p->friends.append(u);
            }
            p->statusLabel->setText(p->friends.isEmpty()
                                        ? QStringLiteral("친구가 없습니다 — 벡에서 친구를 추가하세요")
                                        : QStringLiteral("친구 ") + QString::number(p->friends.size()) +
                                              QStringLiteral("명"));
            p->applyFilter();
        });
    });
}

void FriendPickerController::close() {
    end();
}

void FriendPickerController::end() {
    finished_ = true;
    window->hide();
}

void FriendPickerController::applyFilter() {
    shown = 친구명단필터(friends, filterField->text());
    SocialUi::clearRows(listBox);
    QPointer<FriendPickerController> self(this);
    for (int i = 0; i < shown.size(); ++i) {
        auto* b = new QPushButton(plainButtonText(shown[i].name + QStringLiteral("  @") + shown[i].id));
        b->setStyleSheet(QStringLiteral("text-align: left; padding-left: 6px;"));
        b->setAutoDefault(false);
        b->setFixedSize(246, 24);
        connect(b, &QPushButton::clicked, this, [self, i] {
            if (self) self->pickTapped(i);
        });
        SocialUi::addRow(listBox, b);
    }
}

void FriendPickerController::pickTapped(int index) {
    if (finished_ || index < 0 || index >= shown.size()) return;
    const LumoraUser chosen = shown[index];
    end();
    if (request_.onPick) request_.onPick(chosen);
}

bool FriendPickerController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window && event->type() == QEvent::Close && !finished_) {
        finished_ = true;
        if (request_.onClose) request_.onClose();
    }
    return QObject::eventFilter(watched, event);
}
