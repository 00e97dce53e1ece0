#pragma once

class SelfTest;

// Attachments: the share address and the blob owner segment.
void selfTestGroup11(SelfTest& t);
// The note border of a real note window.
void selfTestGroup13(SelfTest& t);
// Attachment size and paste rules, and the memo-token recovery rule.
void selfTestGroup18(SelfTest& t);
// The palette index range.
void selfTestGroup21(SelfTest& t);
