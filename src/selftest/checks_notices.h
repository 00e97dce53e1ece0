#pragma once

class SelfTest;

// The notice throttle: the rule, then a store of its own (the process-wide one is left alone).
void selfTestGroup19(SelfTest& t);
