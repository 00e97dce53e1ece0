#include "modes/terminal_rows.h"

#include "modes/terminal_rules.h"
#include "notes/note_views.h"

#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRawFont>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

// Unicode's Default_Ignorable_Code_Point: fonts draw these as nothing, or fold them into the glyph of
// what they follow (variation selectors, joiners, tags, Hangul fillers).
constexpr char32_t kDefaultIgnorable[][2] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool isDefaultIgnorable(char32_t c) {
    return std::any_of(std::begin(kDefaultIgnorable), std::end(kDefaultIgnorable),
                       [c](const char32_t(&r)[2]) { return c >= r[0] && c <= r[1]; });
}

// The code at a position of the text: a pair as one, half a pair as itself.
char32_t codeAt(const QString& text, int i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1]);
    return c.unicode();
}

int unitsOf(char32_t c) {
    return QChar::requiresSurrogates(c) ? 2 : 1;
}

// The command's place of the block position `at` (from 1, in code points) and its code.
CommandFault faultAt(CommandFault::Kind kind, const QString& text, int start, int at) {
    int position = 1;
    for (int i = start; i < at; i += unitsOf(codeAt(text, i)))
        ++position;
    return {kind, codeAt(text, at), position};
}

CommandFault::Kind kindOf(CharacterShown shown) {
    switch (shown) {
    case CharacterShown::blank:
        return CommandFault::blank;
    case CharacterShown::rightToLeft:
        return CommandFault::rightToLeft;
    case CharacterShown::notDrawn:
    case CharacterShown::itself:
        break;
    }
    return CommandFault::notDrawn;
}

// Whether drawing the glyphs puts ink anywhere. Outlines say so without drawing; colour glyphs
// (bitmaps, layers) have no outline, so those are drawn, with a margin for their overhang.
bool hasInk(const QList<QGlyphRun>& runs, const QRectF& place) {
    for (const QGlyphRun& run : runs) {
        const QRawFont font = run.rawFont();
        for (const quint32 glyph : run.glyphIndexes())
            if (!font.boundingRect(glyph).isEmpty()) return true;
    }
    const qreal margin = std::ceil(place.height());
    const QSize size(int(std::ceil(place.width() + 2 * margin)), int(std::ceil(place.height() + 2 * margin)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        painter.translate(margin - place.x(), margin - place.y());
        for (const QGlyphRun& run : runs)
            painter.drawGlyphRun(QPointF(), run);
    }
    for (int y = 0; y < image.height(); ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(pixels[x]) != 0) return true;
    }
    return false;
}

// The font's own glyph for a character, or the box a font draws for one it lacks (glyph 0, or the
// box Qt draws when no installed font has it, which comes from no font file).
class GlyphCheck {
public:
    bool drawnByAFont(const QGlyphRun& run) {
        const QRawFont font = run.rawFont();
        if (!(font == lastFont_)) {
            lastFont_ = font;
            lastHasCharacterMap_ = font.isValid() && !font.fontTable("cmap").isEmpty();
        }
        const QList<quint32> glyphs = run.glyphIndexes();
        return lastHasCharacterMap_ &&
               std::none_of(glyphs.begin(), glyphs.end(), [](quint32 g) { return g == 0; });
    }

private:
    QRawFont lastFont_;
    bool lastHasCharacterMap_ = false;
};

} // namespace

CharacterShown characterShown(char32_t c) {
    if (c == u' ' || c == u'\t') return CharacterShown::itself;
    // The Hangul fillers the fonts here draw as a blank as wide as a syllable.
    if (c == 0x3164 || c == 0xFFA0) return CharacterShown::blank;
    if (c > 0x10FFFF || QChar::isSurrogate(c) || isDefaultIgnorable(c)) return CharacterShown::notDrawn;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_NotAssigned:
    case QChar::Other_Surrogate:
        return CharacterShown::notDrawn;
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return CharacterShown::blank;
    default:
        break;
    }
    if (c == 0x2800) return CharacterShown::blank; // the braille pattern of no dots
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return CharacterShown::rightToLeft;
    default:
        return CharacterShown::itself;
    }
}

std::optional<CommandFault> commandFault(const NoteTextView* view, int from, int to) {
    const QTextBlock block = view->document()->findBlock(from);
    if (!block.isValid()) return CommandFault{CommandFault::outOfView, 0, 1};
    const QString text = block.text();
    const int start = from - block.position(), end = std::min(to - block.position(), int(text.size()));
    if (start >= end) return std::nullopt;
    // Asking for the block's place lays it out as shown, also when it lies outside the view.
    const QRectF place = view->blockBoundingGeometryOf(block).translated(view->contentOffsetOf());
    const QTextLayout* layout = block.layout();
    const QPointF origin = place.topLeft() + layout->position();
    const QRectF shown = view->isVisible() ? QRectF(view->viewport()->rect()) : QRectF();
    QList<QTextLine> rows;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine row = layout->lineAt(i);
        if (row.textStart() + row.textLength() > start && row.textStart() < end) rows.append(row);
    }
    const auto firstOf = [&](const QTextLine& row) { return std::max(row.textStart(), start); };
    // A blank row is said first: scrolling would not show what it hides. Its characters say it.
    for (const QTextLine& row : rows) {
        const int last = std::min(row.textStart() + row.textLength(), end);
        bool blank = true;
        for (int i = firstOf(row); i < last && blank; i += unitsOf(codeAt(text, i))) {
            const CharacterShown s = characterShown(codeAt(text, i));
            blank = !(s == CharacterShown::itself && text[i] != u' ' && text[i] != u'\t') &&
                    s != CharacterShown::rightToLeft;
        }
        if (blank) return faultAt(CommandFault::blankRow, text, start, firstOf(row));
    }
    // Geometry only, before any glyph is looked at. The glyphs' height counts, not the leading below
    // them; half a pixel for the rounding.
    for (const QTextLine& row : rows) {
        const qreal top = origin.y() + row.y();
        const qreal bottom = top + row.ascent() + row.descent();
        const QRectF drawn = row.naturalTextRect().translated(origin);
        if (top < shown.top() - 0.5 || bottom > shown.bottom() + 0.5 || drawn.left() < shown.left() - 0.5 ||
            drawn.right() > shown.right() + 0.5)
            return faultAt(CommandFault::outOfView, text, start, firstOf(row));
    }
    // Each character in order, by its code, then by the glyphs the layout draws for it (one
    // user-perceived character at a time: a font may join a character with what it follows).
    const QString command = text.mid(start, end - start);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, command);
    GlyphCheck glyphs;
    int position = 1;
    for (int a = 0, b = int(clusters.toNextBoundary()); b > 0; a = b, b = int(clusters.toNextBoundary())) {
        const int clusterPosition = position;
        bool blanks = true;
        for (int i = a; i < b; i += unitsOf(codeAt(command, i)), ++position) {
            const char32_t c = codeAt(command, i);
            const CharacterShown s = characterShown(c);
            if (s != CharacterShown::itself) return CommandFault{kindOf(s), c, position};
            blanks = blanks && (c == u' ' || c == u'\t');
        }
        if (blanks) continue;
        const auto fault = [&](CommandFault::Kind kind) {
            return CommandFault{kind, codeAt(command, a), clusterPosition};
        };
        const QTextLine row = layout->lineForTextPosition(start + a);
        if (!row.isValid()) return fault(CommandFault::outOfView);
        const QList<QGlyphRun> runs = row.glyphRuns(start + a, b - a);
        if (std::all_of(runs.begin(), runs.end(),
                        [](const QGlyphRun& r) { return r.glyphIndexes().isEmpty(); }))
            return fault(CommandFault::notDrawn);
        for (const QGlyphRun& run : runs) {
            if (run.isRightToLeft()) return fault(CommandFault::rightToLeft);
            if (!glyphs.drawnByAFont(run)) return fault(CommandFault::noGlyph);
        }
        const qreal left = row.cursorToX(start + a), right = row.cursorToX(start + b);
        const QRectF drawn(std::min(left, right), row.y(), std::abs(right - left), row.height());
        if (!hasInk(runs, drawn)) return fault(CommandFault::blank);
    }
    return std::nullopt;
}

QString commandFaultReason(const CommandFault& fault) {
    const QString code = QStringLiteral("U+%1").arg(quint32(fault.code), 4, 16, QLatin1Char('0')).toUpper();
    const QString* text = &TerminalText::characterNotDrawn;
    switch (fault.kind) {
    case CommandFault::blankRow:
        text = &TerminalText::blankRows;
        break;
    case CommandFault::outOfView:
        text = &TerminalText::rowsOutOfView;
        break;
    case CommandFault::notDrawn:
        break;
    case CommandFault::blank:
        text = &TerminalText::characterBlank;
        break;
    case CommandFault::rightToLeft:
        text = &TerminalText::characterRightToLeft;
        break;
    case CommandFault::noGlyph:
        text = &TerminalText::characterNoGlyph;
        break;
    }
    return text->arg(fault.position).arg(code);
}
