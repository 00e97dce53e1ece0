#pragma once

class SelfTest;

// Group 26: the keychain writer's failure rule, its timeout and its toast. Touches no keychain.
void selfTestGroup26(SelfTest& t);
