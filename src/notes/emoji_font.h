#pragma once

class QTextDocument;

// Draws the document's emoji (core's emojiRuns) in the installed colour emoji font. The system font
// may hold black outlines of its own for some of them (DejaVu Sans has U+1F600), which Qt prefers to
// any fallback. The font goes on the layout of each block, never into the document: the characters'
// formats (and their origin), the saved text, undo and the positions stay as they are.
// Nothing changes where no colour emoji font is installed.
void drawEmojiInColour(QTextDocument* document);
