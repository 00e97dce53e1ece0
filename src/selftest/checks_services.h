#pragma once

class SelfTest;

// Self-test groups of the service replies and the records exchanged with friends, and of the problem
// report's diagnostics line; none touches the network or a window.
void selfTestGroup5(SelfTest& t);  // send-money amount
void selfTestGroup6(SelfTest& t);  // reply fields "ok", "token", "error"
void selfTestGroup7(SelfTest& t);  // user arrays, avatar colours
void selfTestGroup8(SelfTest& t);  // sticker body round trip
void selfTestGroup9(SelfTest& t);  // sticker inbox
void selfTestGroup10(SelfTest& t); // sticker open reply
void selfTestGroup33(SelfTest& t); // report diagnostics
