#pragma once

#include "net/net_error.h"

// When the memo cloud's calls try again, and how long they wait in between.
namespace NetRetry {
inline constexpr int maxAttempts = 3;

// The server says it is overloaded: 429, 502, 503, 504.
bool congested(int status);
// The network stumbled: timed out, cannot connect, connection lost, not connected.
bool transient(const TransportError& error);
bool transient(const NetFailure& failure);
// Seconds to wait after failed attempt `attempt`: 0.8 after the first, 2.5 after later ones, plus a
// fresh uniform jitter of 0 to 0.4 from the system's random source.
double delay(int attempt);
bool shouldRetry(int status, int attempt);
} // namespace NetRetry
