#pragma once

class SelfTest;

// Self-test groups of the sync ledger and the unified identity: pure rules over fixed values, no
// file, keychain or network.
void selfTestGroup28(SelfTest& t); // pull decision and content signature
void selfTestGroup29(SelfTest& t); // sign-up id rule, token owner and error texts
