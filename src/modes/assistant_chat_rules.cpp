#include "modes/assistant_chat_rules.h"

#include "core/text_rules.h"
#include "notes/note_title.h"

namespace {

const QString brand = QStringLiteral("루모라");
const QString commaTrigger = QStringLiteral("루모라,");
const QString blankTrigger = QStringLiteral("루모라 ");

} // namespace

bool 루모라트리거판정(const QString& line) {
    const QString t = trimBlanks(line);
    if (t.startsWith(u'◇')) return false;
    return t.startsWith(commaTrigger) || t.startsWith(blankTrigger);
}

QString 루모라간략절단(const QString& text, int limit) {
    if (limit < 0) limit = 0;
    const qsizetype cut = graphemeCount(text) > limit ? graphemeCutPosition(text, limit) : -1;
    if (cut < 0) return text;
    return text.left(cut) + QStringLiteral("…");
}

QString 루모라줄까지자르기(const QString& text, int index) {
    if (index < 0) return QString();
    const QStringList lines = text.split(u'\n');
    return lines.mid(0, std::min<qsizetype>(index, lines.size() - 1) + 1).join(u'\n');
}

QList<ChatTurn> 루모라이력추출(const QString& text) {
    QList<ChatTurn> items;
    QString role = QStringLiteral("user");
    QStringList buffer;
    const auto flush = [&] {
        const QString joined = buffer.join(u'\n').trimmed();
        if (!joined.isEmpty()) items.append({role, joined});
        buffer.clear();
    };
    for (const QString& line : text.split(u'\n')) {
        const QString t = trimBlanks(line);
        if (t.startsWith(ChatText::assistantTurn)) {
            flush();
            role = QStringLiteral("assistant");
            buffer = {trimBlanks(t.mid(ChatText::assistantTurn.size()))};
        } else if (t.startsWith(u'◇')) {
            flush();
            role = QStringLiteral("user");
        } else {
            if (role == QStringLiteral("assistant")) {
                flush();
                role = QStringLiteral("user");
            }
            // The brand is stripped only at the very start of the raw line.
            if (line.startsWith(commaTrigger))
                buffer.append(trimBlanks(line.mid(commaTrigger.size())));
            else if (line.startsWith(blankTrigger))
                buffer.append(trimBlanks(line.mid(brand.size())));
            else
                buffer.append(line);
        }
    }
    flush();
    if (items.size() > ChatText::historyCap) items = items.mid(items.size() - ChatText::historyCap);
    return items;
}

bool isModeEndMarker(const QString& trimmedLine) {
    return trimmedLine == QStringLiteral("◇ 끝") || trimmedLine == QStringLiteral("◇끝");
}

LineAt lineAt(const QString& text, int position) {
    const qsizetype p = std::clamp<qsizetype>(position, 0, text.size());
    const qsizetype start = p == 0 ? 0 : text.lastIndexOf(u'\n', p - 1) + 1;
    qsizetype end = text.indexOf(u'\n', p);
    if (end < 0) end = text.size();
    QString line = text.mid(start, end - start);
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    return {line, int(text.left(start).count(u'\n'))};
}
