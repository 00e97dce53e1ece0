#pragma once

class SelfTest;

// Group 26: the keychain writer's failure rule, its timeout and its toast, the error value of the
// service calls and the wallet's canonical-page notice. Touches no keychain.
void selfTestGroup26(SelfTest& t);
