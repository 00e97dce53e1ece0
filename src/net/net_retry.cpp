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
    const quint32 baseUs = attempt == 1 ? 800000 : 2500000;
    // A fresh draw from the operating system's random source, 0 to 0.4 s inclusive; counted in whole
    // microseconds so the longest wait is exactly 1.2 s or 2.9 s, not a rounding step above it.
    const quint32 jitterUs = QRandomGenerator::system()->bounded(400001u);
    return double(baseUs + jitterUs) / 1e6;
}

bool shouldRetry(int status, int attempt) {
    return attempt < maxAttempts && congested(status);
}

} // namespace NetRetry
