#pragma once

#include "net/net_error.h"

#include <QByteArray>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// A plain GET whose body is handed over piece by piece as it arrives instead of being held whole, for
// downloads too large for memory: however fast the server sends, no more than a small buffer of it is
// held. It runs on the network thread without cache or cookies; redirects may change host but never
// go from https down to http or to another scheme, at most `maxRedirects` of them.
struct StreamGetSpec {
    QUrl url;
    double idleTimeoutSeconds = 60; // restarted by every piece of the body
    double deadlineSeconds = 0;     // for the whole transfer; none when not above 0
    qint64 maxBytes = qint64(1) << 30;
    int maxRedirects = 10;
};

struct StreamOutcome {
    enum class End {
        complete,   // the whole body of a 2xx answer arrived
        httpStatus, // the final answer's status is outside 200-299; no body was handed over
        tooLarge,   // announced or delivered more than maxBytes
        refused,    // the receiver would not take a piece (its write failed)
        cancelled,  // by the caller, or the thread stopped
        stalled,    // nothing arrived for idleTimeoutSeconds
        deadline,   // the transfer took longer than deadlineSeconds
        redirected, // a redirect was refused: less safe, another scheme, or one too many
        transport,  // connection, TLS, name look-up...
    };
    End end = End::transport;
    int status = 0;
    qint64 bytes = 0;
    std::optional<TransportError> error; // for transport
};

// The caller's handle on a running transfer.
class StreamControl {
public:
    virtual ~StreamControl() = default;
    // Ends the transfer; its completion then reports `cancelled` (unless it had already ended).
    virtual void cancel() = 0;
};

// Every callback runs on the network thread. `progress` gets the bytes so far and the announced
// length (-1 when none); `piece` gets each piece of the body and answers false to stop the transfer;
// `done` runs exactly once, last.
struct StreamCallbacks {
    std::function<void(qint64 received, qint64 total)> progress;
    std::function<bool(const QByteArray& piece)> piece;
    std::function<void(const StreamOutcome&)> done;
};

namespace NetThread {
std::shared_ptr<StreamControl> streamGet(StreamGetSpec spec, StreamCallbacks callbacks);
} // namespace NetThread
