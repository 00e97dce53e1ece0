#pragma once

#include "core/exchange_records.h"
#include "core/result.h"

#include <QString>
#include <functional>
#include <optional>

// Where the blob and share calls go and which public base the link names; the application uses
// standard(), tests their own server.
struct CloudEndpoint {
    QString base;
    QString publicBase;
    static CloudEndpoint standard(); // LumoraConfig::cloudBase(), LumoraConfig::cloudPublicBase()
};

struct SharedAttachment {
    QString url;  // the public share link
    QString name; // the file's own name
};

using AttachCompletion = std::function<void(const Result<SharedAttachment, MsgErr>&)>;

// A note's attachment: the file's bytes go to the cloud blob store under the memo owner, then the
// share service makes a link for the new blob. The completion runs exactly once: on the caller's
// thread before upload() returns when the file cannot be read, is too large or the URL does not form;
// on the network thread otherwise. Callers hop to the main thread themselves. A failed share leaves
// the blob on the server without a link.
namespace AttachUploader {
inline constexpr qint64 sizeLimit = 67108864; // 64 MiB, inclusive

void upload(const QString& filePath, const QString& memoToken, const std::optional<QString>& memoOwner,
            AttachCompletion completion);
void upload(const CloudEndpoint& at, const QString& filePath, const QString& memoToken,
            const std::optional<QString>& memoOwner, AttachCompletion completion);
} // namespace AttachUploader

// The owner as a path segment: every Unicode scalar outside ASCII letters, digits, "_" and "-" becomes
// one "_"; absent or empty gives "anon".
QString sanitizedBlobOwner(const std::optional<QString>& owner);
// The public link of a share token (not escaped).
QString stickerShareURL(const QString& token);
QString stickerShareURL(const QString& publicBase, const QString& token);
