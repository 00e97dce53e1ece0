#pragma once

#include "account/sync_clock.h"

#include <QMutex>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// What a sync asks when its memo token ran out.
struct StickerAuthRequest {
    QString serviceName; // in the title line
    QString reason;      // the explanation line
    QString loginHint;   // the pre-filled id; may be empty
};

struct StickerAuthResult {
    enum class Kind { success, failed, cancelled };
    Kind kind = Kind::cancelled;
    QString owner, token; // success
    QString message;      // failed

    static StickerAuthResult success(const QString& owner, const QString& token) {
        return {Kind::success, owner, token, {}};
    }
    static StickerAuthResult failed(const QString& message) { return {Kind::failed, {}, {}, message}; }
    static StickerAuthResult cancelled() { return {}; }
};
using StickerAuthCompletion = std::function<void(const StickerAuthResult&)>;
// A log-in attempt; the completion may run on any thread.
using StickerAuthLogin = std::function<void(const QString& id, const QString& pw, StickerAuthCompletion)>;

// Five failed log-ins in a row, across panels, lock the panel for 60 s. Process-wide, never stored;
// callable from any thread.
class AuthAttemptGuard {
public:
    static AuthAttemptGuard& shared();

    struct Answer {
        bool ok = true;
        int waitSec = 0; // rounded up
    };
    Answer canAttempt(double now);
    void recordFailure(double now);
    void reset();

    static constexpr int maxFailures = 5;
    static constexpr double lockSeconds = 60;

private:
    QMutex lock_; // guards the two values below
    int failCount_ = 0;
    std::optional<double> lockUntil_;
};

// The unified log-in as the panel's outcome: never `cancelled`.
struct IdentityEndpoint;
namespace StickerAuthClient {
void login(const QString& id, const QString& pw, StickerAuthCompletion completion);
void login(const IdentityEndpoint& at, const QString& id, const QString& pw,
           StickerAuthCompletion completion);
} // namespace StickerAuthClient

// The small "루모라 인증" window asking for the id and password again. It reports once: success,
// or cancelled by the "취소" button, Escape or the close box; a failed log-in keeps it open. It
// deletes itself after reporting, so its completion always runs while it exists.
class StickerAuthPanel : public QWidget {
    Q_OBJECT
public:
    struct Options {
        StickerAuthLogin login = [](const QString& id, const QString& pw, StickerAuthCompletion done) {
            StickerAuthClient::login(id, pw, std::move(done));
        };
        SyncClock* clock = &SyncClock::real();
    };
    // Builds and shows the panel from the event loop; returns at once.
    static void present(const StickerAuthRequest& request, StickerAuthCompletion completion);
    static void present(const StickerAuthRequest& request, StickerAuthCompletion completion, Options options);

    void onConfirm();
    void onCancel();

    QLineEdit* idField = nullptr;
    QLineEdit* pwField = nullptr;
    QLabel* errorLabel = nullptr;
    QPushButton* confirmBtn = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    StickerAuthPanel(const StickerAuthRequest& request, Options options);
    void buildUI();
    void finish(const StickerAuthResult& result);

    StickerAuthRequest request_;
    Options options_;
    StickerAuthCompletion completion_;
};

inline const QString reauthEmptyText = QStringLiteral("아이디·비밀번호를 입력하세요");
inline const QString reauthLockedSuffix = QStringLiteral("초 후 다시 시도하세요(연속 실패 잠금)");
