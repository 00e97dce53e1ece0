#include "notes/note_title.h"

namespace {
bool isBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}
} // namespace

QString trimBlanks(const QString& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && isBlank(s.at(begin)))
        ++begin;
    while (end > begin && isBlank(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

QString firstLine(const QString& text) {
    // A CR LF pair is one character to the rule and does not split; a lone LF does.
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && !(i > 0 && text.at(i - 1) == u'\r')) break;
    }
    return trimBlanks(text.left(i));
}
