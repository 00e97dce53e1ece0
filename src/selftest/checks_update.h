#pragma once

class SelfTest;

// Self-test group of the update rules; nothing is downloaded.
void selfTestGroup32(SelfTest& t); // version order, when to ask, when to replace in place
