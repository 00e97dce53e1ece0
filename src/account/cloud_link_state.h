#pragma once

#include "core/clock.h"

#include <QDateTime>
#include <QString>
#include <optional>

// Whether the memo cloud answered at the end of the last pull or push. Going down shows a toast
// (again at most every 10 minutes while it stays down) and logs every failure; coming back shows a
// toast. Nothing is kept across runs. Main thread only.
class CloudLinkState {
public:
    static CloudLinkState& shared();
    CloudLinkState() = default;

    void markUp(const QDateTime& now = nowDateTime());
    // `reason`: "조회 실패: …" from a pull, "저장 실패: … — 자동 재시도" from a push.
    void markDown(const QString& reason, const QDateTime& now = nowDateTime());
    // The sync status as the problem report's diagnostics line ends.
    QString summaryForReport() const;

    bool down = false;
    std::optional<QDateTime> lastOK;
    QString lastReason;

    static constexpr double downToastInterval = 600; // seconds

private:
    std::optional<QDateTime> lastDownToast_;
};

inline const QString linkUpToast =
    QStringLiteral("☁︎ 루모라 클라우드 다시 연결됨 ✓ 동기화 재개");
