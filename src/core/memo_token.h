#pragma once

#include <QString>
#include <optional>

// A memo token is "."-separated: owner id, expiry in seconds since 1970, then more pieces.
std::optional<double> memoTokenExpiry(const QString& token);
// A token whose expiry cannot be read counts as expired; so does one expiring exactly now.
bool memoTokenExpired(const QString& token, double now);
bool isValidMemoOwner(const QString& owner);
// Whether an expired memo token could be renewed without the user: never, since the password is not
// kept. The log-in sticker is the only way back.
bool shouldAttemptTokenRefresh(const std::optional<QString>& token, double now);
