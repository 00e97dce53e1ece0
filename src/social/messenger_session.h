#pragma once

class StickyController;

// The messenger service refused the session ("auth"): the token is dropped (memory and keychain),
// the user is told once per run and offered the log-in. A note's text is never changed here.
void messengerSessionRefused(StickyController* note);
