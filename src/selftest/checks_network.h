#pragma once

class SelfTest;

// Self-test groups of the memo cloud exchange and the network client; none touches the network.
void selfTestGroup3(SelfTest& t);  // merge payload round trip
void selfTestGroup30(SelfTest& t); // default memo server address
void selfTestGroup31(SelfTest& t); // congestion, retry and back-off
