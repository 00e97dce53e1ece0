#pragma once

#include <QString>

// The messenger service refused a token ("auth"). Only the messenger token goes, from memory and the
// keychain; the id, the name and the memo session stay. A refusal that arrives after another token
// came (a new log-in) is about a token that is no longer the session's and changes nothing.
// True when the refusal still concerns the session: its token was the refused one (now dropped), or
// it holds none any more (an earlier refusal dropped it).
bool expireMessengerToken(const QString& refusedToken);
