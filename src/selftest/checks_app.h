#pragma once

class SelfTest;

void selfTestGroup25(SelfTest& t); // no two menu items share a key combination
void selfTestGroup27(SelfTest& t); // where the application may run from
