#pragma once

#include "core/result.h"

#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <variant>

// The transport's own failure.
struct NetErr {
    enum class Kind {
        Http,      // carries a status; produced by no operation today
        Network,   // the URL text did not form a URL (or could not be sent safely); nothing was sent
        Decode,    // no body, a body that is not JSON, or JSON of the wrong top-level kind
        Congested, // retrying calls only: 429 or 502-504 on the last attempt without a JSON object
    };
    Kind kind = Kind::Decode;
    int status = 0;

    static NetErr http(int status) { return {Kind::Http, status}; }
    static NetErr network() { return {Kind::Network, 0}; }
    static NetErr decode() { return {Kind::Decode, 0}; }
    static NetErr congested() { return {Kind::Congested, 0}; }
    friend bool operator==(const NetErr&, const NetErr&) = default;
};

// URL error numbers of the failures the retry rule tells apart, and a few more for the log.
namespace UrlError {
inline constexpr int unknown = -1;
inline constexpr int cancelled = -999;
inline constexpr int badURL = -1000;
inline constexpr int timedOut = -1001;
inline constexpr int unsupportedURL = -1002;
inline constexpr int cannotFindHost = -1003;
inline constexpr int cannotConnectToHost = -1004;
inline constexpr int networkConnectionLost = -1005;
inline constexpr int httpTooManyRedirects = -1007;
inline constexpr int notConnectedToInternet = -1009;
inline constexpr int dataLengthExceedsMaximum = -1103;
inline constexpr int secureConnectionFailed = -1200;
} // namespace UrlError

// The HTTP client's own failure (time-out, no connection, TLS, ...), as Qt reported it, with the URL
// error number it stands for.
struct TransportError {
    int code = UrlError::unknown;
    QNetworkReply::NetworkError qtError = QNetworkReply::UnknownNetworkError;
    QString message;
    friend bool operator==(const TransportError&, const TransportError&) = default;
};

// The URL error number for one of Qt's transport errors.
int urlErrorCode(QNetworkReply::NetworkError e);
// Whether a Qt error only reports the HTTP status of a reply that did arrive (4xx, 5xx).
bool isHttpStatusError(QNetworkReply::NetworkError e);

// What a completion receives on failure: the transport's own error or the client's, unchanged.
using NetFailure = std::variant<NetErr, TransportError>;

inline bool isNetErr(const NetFailure& f, NetErr::Kind kind) {
    const auto* e = std::get_if<NetErr>(&f);
    return e && e->kind == kind;
}
// For log lines and test messages.
QString describe(const NetFailure& f);

using JsonObjectResult = Result<QJsonObject, NetFailure>;
using JsonArrayResult = Result<QList<QJsonObject>, NetFailure>;
