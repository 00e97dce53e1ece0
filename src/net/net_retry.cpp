#include "net/net_retry.h"

#include <QRandomGenerator>

namespace NetRetry {

bool congested(int status) {
    return status == 429 || (status >= 502 && status <= 504);
}

bool transient(const TransportError& error) {
    switch (error.code) {
    case UrlError::timedOut:
    case UrlError::cannotConnectToHost:
    case UrlError::networkConnectionLost:
    case UrlError::notConnectedToInternet:
        return true;
    default:
        return false;
    }
}

bool transient(const NetFailure& failure) {
    const auto* t = std::get_if<TransportError>(&failure);
    return t && transient(*t);
}

double delay(int attempt) {
    const double base = attempt == 1 ? 0.8 : 2.5;
    // QRandomGenerator::system() reads the operating system's random source; the closed range
    // includes 0.4 itself.
    const quint32 draw = QRandomGenerator::system()->generate();
    return base + 0.4 * (double(draw) / double(std::numeric_limits<quint32>::max()));
}

bool shouldRetry(int status, int attempt) {
    return attempt < maxAttempts && congested(status);
}

} // namespace NetRetry
