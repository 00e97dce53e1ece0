#include "modes/terminal_rows.h"

#include "modes/terminal_rules.h"
#include "notes/note_views.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRawFont>
#include <QRegion>
#include <QScreen>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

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

// Fonts whose glyphs are pictures (bitmaps, colour layers) rather than outlines: asking such a glyph
// for its bounding box decodes its picture, so their ink is read from the drawing instead.
bool isColourFont(const QRawFont& font) {
    for (const char* table : {"CBLC", "sbix", "COLR"})
        if (!font.fontTable(table).isEmpty()) return true;
    return false;
}

// The font's own glyph for a character, or the box a font draws for one it lacks (glyph 0, or the
// box Qt draws when no installed font has it, which comes from no font file). Fonts are asked once.
class FontCheck {
public:
    bool drawnByAFont(const QGlyphRun& run) {
        const QList<quint32> glyphs = run.glyphIndexes();
        return of(run.rawFont()).hasCharacterMap &&
               std::none_of(glyphs.begin(), glyphs.end(), [](quint32 g) { return g == 0; });
    }
    bool isColour(const QRawFont& font) { return of(font).colour; }

private:
    struct Known {
        QRawFont font;
        bool hasCharacterMap;
        bool colour;
    };
    const Known& of(const QRawFont& font) {
        for (const Known& k : known_)
            if (k.font == font) return k;
        known_.append({font, font.isValid() && !font.fontTable("cmap").isEmpty(), isColourFont(font)});
        return known_.last();
    }
    QList<Known> known_;
};

// Whether drawing the glyphs puts ink anywhere. Outlines say so without drawing; pictures are drawn,
// with a margin for their overhang.
bool hasInk(const QList<QGlyphRun>& runs, const QRectF& place, FontCheck& fonts) {
    for (const QGlyphRun& run : runs) {
        const QRawFont font = run.rawFont();
        if (fonts.isColour(font)) continue;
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

// Whether each user-perceived character, drawn in the note's font, is drawn at all and with ink. The
// font picks the same glyphs for the same character wherever it stands in a row (what shaping across
// characters changes, direction and boxes, the row's own glyphs answer), so each distinct character
// is drawn once, all of them in one layout.
class ClusterInk {
public:
    explicit ClusterInk(FontCheck& fonts) : fontCheck_(fonts) {}

    // The number of a font, to ask for characters in it.
    int fontNumber(const QFont& font) {
        const QString key = font.key();
        for (int i = 0; i < fonts_.size(); ++i)
            if (fonts_[i].key == key) return i;
        fonts_.append({key, font, {}, {}});
        return int(fonts_.size()) - 1;
    }

    void want(int font, const QString& cluster) {
        Font& f = fonts_[font];
        if (f.verdicts.contains(cluster)) return;
        f.verdicts.insert(cluster, std::nullopt);
        f.wanted.append(cluster);
    }

    // Draws every character wanted, each on a row of its own: they stand between blanks in a layout too
    // narrow for any two, shaped as a few texts and read a row at a time. A tab after every few ends
    // a text to shape: Qt places a row by walking its text from the start.
    void judge() {
        for (Font& f : fonts_) {
            if (f.wanted.isEmpty()) continue;
            QString text;
            for (int i = 0; i < f.wanted.size(); ++i)
                text += (i == 0 ? QString() : QString(i % 16 == 0 ? u'\t' : u' ')) + f.wanted[i];
            QTextLayout layout(text, f.font);
            layout.setCacheEnabled(true); // shaped once, then read row by row
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(1);
            layout.endLayout();
            int at = 0, row = 0;
            for (const QString& cluster : std::as_const(f.wanted)) {
                while (row < layout.lineCount() && layout.lineAt(row).textStart() < at)
                    ++row;
                // The row holds the character alone, with or without the blank after it.
                const QTextLine line = row < layout.lineCount() ? layout.lineAt(row) : QTextLine();
                const qsizetype spare = line.isValid() ? line.textLength() - cluster.size() : -1;
                const bool ownRow = line.isValid() && line.textStart() == at && (spare == 0 || spare == 1);
                f.verdicts[cluster] =
                    ownRow ? judged(line, at, int(cluster.size())) : judgedAlone(f.font, cluster);
                at += int(cluster.size()) + 1;
            }
            f.wanted.clear();
        }
    }

    std::optional<CommandFault::Kind> fault(int font, const QString& cluster) const {
        return fonts_[font].verdicts.value(cluster);
    }

private:
    std::optional<CommandFault::Kind> judged(const QTextLine& line, int from, int length) {
        const QList<QGlyphRun> runs = line.glyphRuns(from, length);
        if (std::all_of(runs.begin(), runs.end(),
                        [](const QGlyphRun& r) { return r.glyphIndexes().isEmpty(); }))
            return CommandFault::notDrawn;
        const qreal left = line.cursorToX(from), right = line.cursorToX(from + length);
        if (!hasInk(runs, QRectF(std::min(left, right), line.y(), std::abs(right - left), line.height()),
                    fontCheck_))
            return CommandFault::blank;
        return std::nullopt;
    }

    // A character the shared layout did not keep to a row of its own.
    std::optional<CommandFault::Kind> judgedAlone(const QFont& font, const QString& cluster) {
        QTextLayout layout(cluster, font);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(std::numeric_limits<int>::max() / 4);
        layout.endLayout();
        return judged(line, 0, int(cluster.size()));
    }

    struct Font {
        QString key;
        QFont font;
        QHash<QString, std::optional<CommandFault::Kind>> verdicts;
        QStringList wanted;
    };
    FontCheck& fontCheck_;
    QList<Font> fonts_;
};

// Where the command first parts from its canonical composition (in code units), or -1: from there
// the note draws it as another command (U+037E as ';', jamo as the syllable they compose).
int firstUncomposed(const QString& command) {
    const QString composed = command.normalized(QString::NormalizationForm_C);
    if (composed == command) return -1;
    int i = 0;
    while (i < command.size() && i < composed.size() && codeAt(command, i) == codeAt(composed, i))
        i += unitsOf(codeAt(command, i));
    return std::min(i, int(command.size()) - 1);
}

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
    const auto lastOf = [&](const QTextLine& row) {
        return std::min(row.textStart() + row.textLength(), end);
    };
    // A blank row is said first: scrolling would not show what it hides. Its characters say it.
    for (const QTextLine& row : rows) {
        bool blank = true;
        for (int i = firstOf(row); i < lastOf(row) && blank; i += unitsOf(codeAt(text, i))) {
            const CharacterShown s = characterShown(codeAt(text, i));
            blank = !(s == CharacterShown::itself && text[i] != u' ' && text[i] != u'\t') &&
                    s != CharacterShown::rightToLeft;
        }
        if (blank) return faultAt(CommandFault::blankRow, text, start, firstOf(row));
    }
    // Geometry only, before any glyph is looked at: inside the view, and inside what the screens
    // show of it (a window manager lets a window lie partly past a screen's edge, and a note may
    // straddle two screens). The glyphs' height counts, not the leading below them; half a pixel for
    // the rounding. A panel's strip counts as shown: a note may be drawn over it, and X11 gives one
    // work area for all screens.
    QRegion onScreens;
    if (const QScreen* screen = view->screen())
        for (const QScreen* s : screen->virtualSiblings())
            onScreens += s->geometry();
    const QPointF toScreen = view->viewport()->mapToGlobal(QPointF(0, 0));
    for (const QTextLine& row : rows) {
        const qreal top = origin.y() + row.y();
        const qreal bottom = top + row.ascent() + row.descent();
        const qreal left = origin.x() + row.naturalTextRect().left();
        const QRectF drawn(left, top, row.naturalTextWidth(), bottom - top);
        if (!shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn))
            return faultAt(CommandFault::outOfView, text, start, firstOf(row));
        const QRect global = drawn.translated(toScreen).adjusted(0.5, 0.5, -0.5, -0.5).toAlignedRect();
        if (!QRegion(global).subtracted(onScreens).isEmpty())
            return faultAt(CommandFault::offScreen, text, start, firstOf(row));
    }
    // Each character in order, by its code and its composition, then by the glyphs it is drawn with
    // (one user-perceived character at a time: a font may join a character with what it follows).
    // First the codes, up to the first fault they show, gathering the characters before it that are
    // drawn; then each row's glyphs, read once, for direction and boxes, and each character's verdict.
    const QString command = text.mid(start, end - start);
    const int uncomposed = firstUncomposed(command);
    FontCheck fonts;
    ClusterInk ink(fonts);
    struct Cluster {
        int from, to, position; // in the command: its code units, and its first character's place
        int font;               // -1 for blanks
    };
    QList<Cluster> clusters;
    std::optional<CommandFault> codeFault;
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, command);
        QTextBlock::iterator fragment = block.begin(), fontOf = block.end();
        const QFont documentFont = view->document()->defaultFont();
        int font = -1, position = 1;
        for (int a = 0, b = int(finder.toNextBoundary()); b > 0 && !codeFault;
             a = b, b = int(finder.toNextBoundary())) {
            const int clusterPosition = position;
            bool blanks = true;
            for (int i = a; i < b && !codeFault; i += unitsOf(codeAt(command, i)), ++position) {
                const char32_t c = codeAt(command, i);
                const CharacterShown s = characterShown(c);
                if (i == uncomposed)
                    codeFault = CommandFault{CommandFault::notComposed, c, position};
                else if (s != CharacterShown::itself)
                    codeFault = CommandFault{kindOf(s), c, position};
                blanks = blanks && (c == u' ' || c == u'\t');
            }
            if (codeFault) break;
            if (!blanks) {
                while (fragment != block.end() && !fragment.fragment().contains(block.position() + start + a))
                    ++fragment;
                if (fragment != fontOf || font < 0) {
                    fontOf = fragment;
                    font =
                        ink.fontNumber(fragment == block.end()
                                           ? documentFont
                                           : fragment.fragment().charFormat().font().resolve(documentFont));
                }
                ink.want(font, command.mid(a, b - a));
            }
            clusters.append({a, b, clusterPosition, blanks ? -1 : font});
        }
    }
    ink.judge();
    int cluster = 0;
    for (const QTextLine& row : rows) {
        const int rowEnd = lastOf(row) - start;
        int rowLast = cluster; // the row's characters are clusters[cluster .. rowLast)
        while (rowLast < clusters.size() && clusters[rowLast].from < rowEnd)
            ++rowLast;
        // A row's glyphs in one reading; a fault there is placed by halving the row.
        const auto rowFault = [&](int first, int last) -> std::optional<CommandFault::Kind> {
            const int from = clusters[first].from, to = clusters[last - 1].to;
            for (const QGlyphRun& run : row.glyphRuns(start + from, to - from)) {
                if (run.isRightToLeft()) return CommandFault::rightToLeft;
                if (!fonts.drawnByAFont(run)) return CommandFault::noGlyph;
            }
            return std::nullopt;
        };
        // The first character from `first` on whose glyphs in the row are reversed or a box, and why.
        const auto firstRowFault = [&](int first) -> std::pair<int, CommandFault::Kind> {
            std::optional<CommandFault::Kind> kind;
            if (first >= rowLast || !(kind = rowFault(first, rowLast)))
                return {rowLast, CommandFault::noGlyph};
            int good = first, bad = rowLast; // [first, good] shows no fault, [first, bad] does
            while (bad - good > 1) {
                const int middle = (good + bad) / 2;
                if (const auto k = rowFault(first, middle)) {
                    bad = middle;
                    kind = k;
                } else {
                    good = middle;
                }
            }
            return {good, *kind};
        };
        auto [faulty, faultyKind] = firstRowFault(cluster);
        for (; cluster < rowLast; ++cluster) {
            const Cluster& c = clusters[cluster];
            if (c.font < 0) {
                // The blanks' own glyphs are no fault: the fault, if any, lies further on.
                if (cluster == faulty) std::tie(faulty, faultyKind) = firstRowFault(cluster + 1);
                continue;
            }
            const auto fault = [&](CommandFault::Kind kind) {
                return CommandFault{kind, codeAt(command, c.from), c.position};
            };
            if (cluster == faulty) return fault(faultyKind);
            if (const auto kind = ink.fault(c.font, command.mid(c.from, c.to - c.from))) return fault(*kind);
        }
    }
    return codeFault;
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
    case CommandFault::offScreen:
        text = &TerminalText::rowsOffScreen;
        break;
    case CommandFault::notDrawn:
        break;
    case CommandFault::notComposed:
        text = &TerminalText::characterNotComposed;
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
