#include "account/reauth_panel.h"

#include "net/lumora_identity_auth.h"
#include "notes/note_fonts.h"
#include "notes/note_title.h"
#include "notes/plain_text_widgets.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <cmath>

AuthAttemptGuard& AuthAttemptGuard::shared() {
    static AuthAttemptGuard guard;
    return guard;
}

AuthAttemptGuard::Answer AuthAttemptGuard::canAttempt(double now) {
    QMutexLocker guard(&lock_);
    if (lockUntil_ && *lockUntil_ > now) return {false, int(std::ceil(*lockUntil_ - now))};
    return {};
}

void AuthAttemptGuard::recordFailure(double now) {
    QMutexLocker guard(&lock_);
    if (++failCount_ < maxFailures) return;
    lockUntil_ = now + lockSeconds;
    failCount_ = 0;
}

void AuthAttemptGuard::reset() {
    QMutexLocker guard(&lock_);
    failCount_ = 0;
    lockUntil_.reset();
}

void StickerAuthClient::login(const QString& id, const QString& pw, StickerAuthCompletion completion) {
    login(IdentityEndpoint::standard(), id, pw, std::move(completion));
}

void StickerAuthClient::login(const IdentityEndpoint& at, const QString& id, const QString& pw,
                              StickerAuthCompletion completion) {
    LumoraIdentity::login(at, id, pw,
                          [completion = std::move(completion)](const LumoraIdentity::LoginOutcome& o) {
                              completion(o.isOk() ? StickerAuthResult::success(o.owner, o.memoToken)
                                                  : StickerAuthResult::failed(*o.failure));
                          });
}

void StickerAuthPanel::present(const StickerAuthRequest& request, StickerAuthCompletion completion) {
    present(request, std::move(completion), Options{});
}

void StickerAuthPanel::present(const StickerAuthRequest& request, StickerAuthCompletion completion,
                               Options options) {
    QTimer::singleShot(0, qApp, [request, completion = std::move(completion), options = std::move(options)] {
        auto* panel = new StickerAuthPanel(request, options);
        panel->buildUI();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            panel->move(screen->availableGeometry().center() - panel->rect().center());
        panel->completion_ = completion;
        panel->show();
        panel->raise();
        panel->activateWindow();
    });
}

StickerAuthPanel::StickerAuthPanel(const StickerAuthRequest& request, Options options)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      request_(request), options_(std::move(options)) {
    setWindowTitle(QStringLiteral("루모라 인증"));
    setFixedSize(320, 210);
}

void StickerAuthPanel::buildUI() {
    // Frames are given from the bottom left, as the other windows' layouts are.
    const auto place = [this](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(x, this->height() - y - height, width, height);
    };
    auto* title =
        makePlainLabel(QStringLiteral("🔒 ") + request_.serviceName + QStringLiteral(" 인증 요청"), this);
    title->setFont(noteFont(14, true));
    place(title, 16, 172, 288, 20);
    auto* reason = makePlainLabel(request_.reason, this);
    const QFont small = noteFont(11);
    reason->setFont(small);
    reason->setForegroundRole(QPalette::PlaceholderText);
    place(reason, 16, 152, 288, 16);
    idField = new QLineEdit(request_.loginHint, this);
    idField->setPlaceholderText(QStringLiteral("아이디 또는 이메일"));
    place(idField, 16, 118, 288, 24);
    pwField = new QLineEdit(this);
    pwField->setEchoMode(QLineEdit::Password);
    pwField->setPlaceholderText(QStringLiteral("비밀번호"));
    place(pwField, 16, 88, 288, 24);
    errorLabel = makePlainLabel({}, this);
    errorLabel->setFont(small);
    errorLabel->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));
    place(errorLabel, 16, 66, 288, 16);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    place(cancel, 120, 20, 90, 30);
    connect(cancel, &QPushButton::clicked, this, &StickerAuthPanel::onCancel);
    confirmBtn = new QPushButton(QStringLiteral("확인"), this);
    place(confirmBtn, 214, 20, 90, 30);
    connect(confirmBtn, &QPushButton::clicked, this, &StickerAuthPanel::onConfirm);
    connect(new QShortcut(Qt::Key_Escape, this), &QShortcut::activated, this, &StickerAuthPanel::onCancel);
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, [this] {
            if (confirmBtn->isEnabled()) onConfirm();
        });
    QPointer<StickerAuthPanel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        (self->request_.loginHint.isEmpty() ? self->idField : self->pwField)->setFocus();
    });
}

void StickerAuthPanel::onConfirm() {
    const QString id = trimBlanks(idField->text());
    const QString pw = pwField->text();
    if (id.isEmpty() || pw.isEmpty()) {
        errorLabel->setText(reauthEmptyText);
        return;
    }
    const AuthAttemptGuard::Answer answer = AuthAttemptGuard::shared().canAttempt(options_.clock->now());
    if (!answer.ok) {
        errorLabel->setText(QString::number(answer.waitSec) + reauthLockedSuffix);
        return;
    }
    confirmBtn->setEnabled(false);
    errorLabel->setText(QStringLiteral("확인 중…"));
    QPointer<StickerAuthPanel> self(this);
    options_.login(id, pw, [self](const StickerAuthResult& result) {
        QMetaObject::invokeMethod(
            qApp,
            [self, result] {
                if (!self || !self->completion_) return; // closed meanwhile: already reported
                self->confirmBtn->setEnabled(true);
                switch (result.kind) {
                case StickerAuthResult::Kind::success:
                    self->pwField->clear();
                    AuthAttemptGuard::shared().reset();
                    self->finish(result);
                    break;
                case StickerAuthResult::Kind::failed:
                    AuthAttemptGuard::shared().recordFailure(self->options_.clock->now());
                    self->errorLabel->setText(result.message);
                    self->pwField->selectAll();
                    self->pwField->setFocus();
                    break;
                case StickerAuthResult::Kind::cancelled:
                    break;
                }
            },
            Qt::QueuedConnection);
    });
}

void StickerAuthPanel::onCancel() {
    finish(StickerAuthResult::cancelled());
}

// The close box ends the request like "취소": otherwise nobody would ever hear from this panel
// and the application would wait for it for good.
void StickerAuthPanel::closeEvent(QCloseEvent* event) {
    if (completion_) {
        StickerAuthCompletion completion = std::move(completion_);
        completion_ = nullptr;
        completion(StickerAuthResult::cancelled());
    }
    event->accept();
    deleteLater();
}

void StickerAuthPanel::finish(const StickerAuthResult& result) {
    StickerAuthCompletion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(result);
    close();
}
