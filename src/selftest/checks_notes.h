#pragma once

#include "core/note_data.h"

class SelfTest;

// Note title, font size, header height and two-way links, read back from the decoded records.
void selfTestGroup1(SelfTest& t, const NoteData& ta, const NoteData& tb, double fontBefore);
// The memo cloud owner-id rule.
void selfTestGroup2(SelfTest& t);
// The memo token expiry rule.
void selfTestGroup4(SelfTest& t);
