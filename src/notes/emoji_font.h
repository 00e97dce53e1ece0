#pragma once

#include <QList>
#include <QProxyStyle>
#include <QTextLayout>

class QPainter;
class QTextDocument;

// Draws the document's emoji (core's emojiRuns) in the installed colour emoji font. The system font
// may hold black outlines of its own for some of them (DejaVu Sans has U+1F600), which Qt prefers to
// any fallback. The font goes on the layout of each block, never into the document: the characters'
// formats (and their origin), the saved text, undo and the positions stay as they are.
// Nothing changes where no colour emoji font is installed.
void drawEmojiInColour(QTextDocument* document);

// The layout formats that draw the text's emoji in the colour emoji font; none without one.
QList<QTextLayout::FormatRange> colourEmojiFormats(const QString& text);

// One line drawn as the body draws it, emoji in colour, in the painter's font and pen, placed in
// `rect` by the alignment of `flags`; with a mnemonic flag, "&&" shows as "&" and a lone "&" not at
// all, as QPainter::drawText shows them. Returns the width drawn.
double drawLineWithColourEmoji(QPainter& painter, const QRectF& rect, int flags, const QString& text);
// One line as it fits `room` (in pixels of `device`; the screen's when null) in `font`, emoji in
// colour and with no mnemonics: the whole text where it fits, else its longest start (never half a
// character) that fits with "…" after it. `decidedBy` gets the start of the text that alone decided
// the result: any text that begins with it gives the same. It is empty when the whole text fits.
QString elidedLineWithColourEmoji(const QString& text, const QFont& font, double room,
                                  QPaintDevice* device = nullptr, QString* decidedBy = nullptr);
// The same line drawn in `rect`, in the painter's font and pen, as drawLineWithColourEmoji places it.
double drawElidedLineWithColourEmoji(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                                     QString* decidedBy = nullptr);

// A style for menus whose items show text the user typed (a note's title): an item holding emoji
// has its text drawn with them in colour, where and in the colour the application's style draws
// its text; everything else as that style draws it.
class ColourEmojiMenuStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};
