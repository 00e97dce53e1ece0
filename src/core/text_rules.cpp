#include "core/text_rules.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <limits>

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (f.toNextBoundary() != -1)
        ++n;
    return n;
}

qsizetype graphemeCutPosition(const QString& text, qsizetype limit) {
    if (limit <= 0) return 0;
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    for (qsizetype p = f.toNextBoundary(); p != -1; p = f.toNextBoundary())
        if (++count == limit) return p;
    return text.size();
}

QString graphemeCut(const QString& text, qsizetype limit) {
    return text.left(graphemeCutPosition(text, limit));
}

namespace {

// Unicode 15's Emoji_Presentation: the characters a colour emoji stands for without U+FE0F.
constexpr char32_t kEmojiPresentation[][2] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA7C},
    {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5}, {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8},
    {0x1FAF0, 0x1FAF8},
};

bool isEmojiPresentation(char32_t c) {
    if (c < kEmojiPresentation[0][0]) return false;
    const auto* after = std::upper_bound(std::begin(kEmojiPresentation), std::end(kEmojiPresentation), c,
                                         [](char32_t v, const char32_t(&r)[2]) { return v < r[0]; });
    return c <= (*(after - 1))[1];
}

// What U+FE0F or a keycap can turn into emoji: the keycap bases, (c), (R), and the symbol blocks
// upwards (letters and digits of other scripts never carry U+FE0F in practice).
bool mayTakeEmojiStyle(char32_t c) {
    return c == u'#' || c == u'*' || (c >= u'0' && c <= u'9') || c == 0xA9 || c == 0xAE ||
           (c >= 0x2000 && c < 0x3300) || (c >= 0x1F000 && c < 0x1FB00);
}

// What a U+200D join continues with: a pictograph of the symbol blocks.
bool isPictographBlock(char32_t c) {
    return (c >= 0x2000 && c < 0x3300) || (c >= 0x1F000 && c < 0x1FB00);
}

// The characters that ride on an emoji: presentation selector, keycap, skin tones, tags.
bool isEmojiTrailer(char32_t c) {
    return c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// Only these units can begin or style an emoji; a text without any (Hangul, Latin) is passed at once.
bool mayBeEmojiUnit(char16_t u) {
    return (u >= 0x2000 && u < 0x3300) || QChar::isHighSurrogate(u) || u == 0xFE0F;
}

} // namespace

QList<TextRun> emojiRuns(QStringView text) {
    QList<TextRun> runs;
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return mayBeEmojiUnit(c.unicode()); }))
        return runs;
    const qsizetype n = text.size();
    const auto at = [&](qsizetype i) -> char32_t {
        if (i >= n) return 0;
        if (text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(text[i], text[i + 1]);
        return text[i].unicode();
    };
    const auto width = [](char32_t c) -> qsizetype { return QChar::requiresSurrogates(c) ? 2 : 1; };
    for (qsizetype i = 0; i < n;) {
        const char32_t c = at(i);
        const qsizetype next = i + width(c);
        const char32_t after = at(next);
        const bool emoji = (isEmojiPresentation(c) && after != 0xFE0E) ||
                           ((after == 0xFE0F || after == 0x20E3) && mayTakeEmojiStyle(c));
        if (!emoji) {
            i = next;
            continue;
        }
        qsizetype end = next;
        for (;;) {
            const char32_t t = at(end);
            if (isEmojiTrailer(t)) {
                end += width(t);
            } else if (t == 0x200D && isPictographBlock(at(end + 1))) {
                end += 1 + width(at(end + 1));
            } else {
                break;
            }
        }
        if (!runs.isEmpty() && runs.last().start + runs.last().length == i)
            runs.last().length = end - runs.last().start;
        else
            runs.append({i, end - i});
        i = end;
    }
    return runs;
}

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029 || u == 0xFDD0 ||
           u == 0xFDD1;
}

bool holdsLineBreak(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), isLineBreak);
}

bool isDirectionControlOrNul(QChar c) {
    const char16_t u = c.unicode();
    return u == 0 || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString neutraliseForeignLine(QString text) {
    for (QChar& c : text) {
        if (isLineBreak(c))
            c = u' ';
        else if (isDirectionControlOrNul(c))
            c = QChar::ReplacementCharacter;
    }
    return text;
}

QString neutraliseControls(QString text) {
    for (QChar& c : text) {
        if (isDirectionControlOrNul(c))
            c = QChar::ReplacementCharacter;
        else if (isLineBreak(c) || c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

QString trimSpacesAndTabs(const QString& text) {
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

std::optional<qint64> readInteger(const QString& text, qint64 min, qint64 max) {
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (negative) ++i;
    if (i >= text.size()) return std::nullopt;
    // Accumulated towards the sign, so the most negative value reads without overflow.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        if (negative) {
            if (value < (std::numeric_limits<qint64>::min() + digit) / 10) return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}
