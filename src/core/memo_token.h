#pragma once

#include <QString>
#include <optional>

// A memo token is "."-separated: owner id, expiry in seconds since 1970, then more pieces.
std::optional<double> memoTokenExpiry(const QString& token);
// A token whose expiry cannot be read counts as expired; so does one expiring exactly now.
bool memoTokenExpired(const QString& token, double now);
bool isValidMemoOwner(const QString& owner);
// The current time in seconds since 1970, with fraction.
double nowSeconds();
