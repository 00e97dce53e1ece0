#pragma once

class SelfTest;

// The initial-consonant string and the friend filter (run inside the assistant chat's checks).
void selfTestGroup15(SelfTest& t);
