#include "net/tls_check.h"

#include "core/error_log.h"

#include <QSslSocket>
#include <QStringList>

bool checkTlsBackend() {
    if (QSslSocket::supportsSsl()) return true;
    const QStringList backends = QSslSocket::availableBackends();
    ErrorLog::record(QStringLiteral("HTTPS 사용 불가: TLS 백엔드 없음 (찾은 백엔드: %1, 라이브러리: %2)")
                         .arg(backends.isEmpty() ? QStringLiteral("없음") : backends.join(", "),
                              QSslSocket::sslLibraryBuildVersionString()));
    return false;
}
