#pragma once

#include "core/lumora_config.h"
#include "core/result.h"
#include "net/http_exchange.h"
#include "net/service_reply.h"

#include <QString>
#include <functional>
#include <optional>

// The add-on upload: an extension's source sent to the maker's add-on hub under the user's messenger
// account. Accepted and refused uploads each leave a line in the error log, the application's diary
// of such events; transport failures, 401 and busy answers leave none.
namespace LumoraAddon {

// Success: the id the hub gave the upload (the receipt number). Failure: the text to show.
using Result = ::Result<QString, QString>;
using Completion = std::function<void(const Result&)>;

// The messenger session the upload goes under, as the caller read it on the main thread.
struct Account {
    std::optional<QString> token;
    std::optional<QString> lumoraId;
};

inline ServiceEndpoint standardEndpoint() {
    return {LumoraConfig::appBase()};
}

// One POST (30 s, no retry). Without a usable session, or for an address that forms no URL, the
// completion runs at once on the caller's thread and nothing is sent; otherwise on the network thread.
void upload(const ServiceEndpoint& at, const Account& account, const QString& filename, const QString& source,
            const QString& desc, Completion completion);
inline void upload(const Account& account, const QString& filename, const QString& source,
                   const QString& desc, Completion completion) {
    upload(standardEndpoint(), account, filename, source, desc, std::move(completion));
}

// The answer's reading rule; it also writes the diary line where there is one.
Result readAnswer(const HttpOutcome& out);

} // namespace LumoraAddon
