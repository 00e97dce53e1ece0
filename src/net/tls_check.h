#pragma once

// Whether HTTPS can work in this process: Qt needs a TLS backend plugin and the library under it.
// Says so in the error log when it cannot; called once at start-up.
bool checkTlsBackend();
