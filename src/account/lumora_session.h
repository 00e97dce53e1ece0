#pragma once

#include <QString>
#include <optional>

// The logged-in user of this process. Read and written on the main thread only.
class LumoraSession {
public:
    static LumoraSession& shared();

    std::optional<QString> lumoraId;
    std::optional<QString> token;
    std::optional<QString> name;
    std::optional<QString> role;
    std::optional<QString> memoOwner;
    std::optional<QString> memoToken;
    std::optional<QString> memoDisabledReason;

    // True while a memo token is held whose expiry lies after now.
    bool hasUsableMemoToken(double now) const;

private:
    LumoraSession() = default;
};
