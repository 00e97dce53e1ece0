#pragma once

class SelfTest;

// The private profile: question bank, order, toggle, privacy flag, mode exclusion, answer rule, file
// line, dump and summaries.
void selfTestGroup22(SelfTest& t);
// The phrase of the day: the reply rule, the placeholder over an empty note, and its adoption.
void selfTestGroup23(SelfTest& t);
