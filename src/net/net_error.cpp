#include "net/net_error.h"

int urlErrorCode(QNetworkReply::NetworkError e) {
    using E = QNetworkReply::NetworkError;
    switch (e) {
    case E::TimeoutError:
    case E::ProxyTimeoutError:
        return UrlError::timedOut;
    case E::ConnectionRefusedError:
    case E::ProxyConnectionRefusedError:
        return UrlError::cannotConnectToHost;
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
        return UrlError::networkConnectionLost;
    case E::ProxyNotFoundError:
        return UrlError::cannotFindHost;
    // Qt says these when the machine itself has no usable network (no route, interface down). An
    // offline Linux machine fails at the name lookup: that is the network-down case too.
    case E::HostNotFoundError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::UnknownNetworkError:
        return UrlError::notConnectedToInternet;
    case E::OperationCanceledError:
        return UrlError::cancelled;
    case E::SslHandshakeFailedError:
        return UrlError::secureConnectionFailed;
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
        return UrlError::httpTooManyRedirects;
    case E::ProtocolUnknownError:
        return UrlError::unsupportedURL;
    default:
        return UrlError::unknown;
    }
}

bool isHttpStatusError(QNetworkReply::NetworkError e) {
    const int n = int(e);
    // Content errors (4xx), 400 Bad Request, server errors (5xx), and 407 from a server.
    return (n >= 201 && n <= 299) || n == QNetworkReply::ProtocolInvalidOperationError ||
           (n >= 401 && n <= 499) || n == QNetworkReply::ProxyAuthenticationRequiredError;
}

QString describe(const NetFailure& f) {
    if (const auto* t = std::get_if<TransportError>(&f))
        return QStringLiteral("transport %1 (%2)").arg(t->code).arg(t->message);
    switch (std::get<NetErr>(f).kind) {
    case NetErr::Kind::Http:
        return QStringLiteral("http %1").arg(std::get<NetErr>(f).status);
    case NetErr::Kind::Network:
        return QStringLiteral("network");
    case NetErr::Kind::Decode:
        return QStringLiteral("decode");
    case NetErr::Kind::Congested:
        return QStringLiteral("congested");
    }
    return {};
}
