#pragma once

class SelfTest;

// Home display placement and its fallback.
void selfTestGroup12(SelfTest& t);
// Desktop Spaces: the Space fields, the bridge when it is off, the restore rules and desktop numbers.
void selfTestGroup17(SelfTest& t);
// Roll-up heights.
void selfTestGroup20(SelfTest& t);
// Keyboard resize, move and snap geometry, as rules and on a real note.
void selfTestGroup24(SelfTest& t);
