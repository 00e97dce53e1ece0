/*
 * Turns raw service values into the short texts and verdicts the task-order sticker shows. A
 * failed call goes through in steps: taskErrCode pulls a code from the reply, featureTaskClassify
 * combines it with the HTTP status into a class, and featureTaskFailureNote turns that class into
 * a status line. Order rows and log pages are cut by scalars or graphemes, and service text is
 * neutralised before it joins a line. The functions keep no state between calls, so they may run
 * in any order.
 */
#include "features/task_rules.h"

#include "core/text_rules.h"

#include <QJsonArray>
#include <QStringList>
#include <algorithm>

namespace {

// Line feeds are left out on purpose, and they also stop the trimming: " a\r" becomes "a", but "
// a\r\n" becomes "a\r\n". Callers that handle several lines split on the line feed first.
bool isTaskBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

// UTF-16 index after the first n scalars.
qsizetype indexAfterScalars(const QString& text, qsizetype n) {
    // A surrogate pair moves the index by two, anything else by one. For "a😀b" and n = 2 the index
    // goes 0, 1, 3, so a cut there never splits the emoji. It stops at the end of the text when n
    // is too large.
    qsizetype i = 0;
    for (qsizetype k = 0; k < n && i < text.size(); ++k)
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    return i;
}

const QString noScopeSentence =
    QStringLiteral("이 계정은 작업지시 범위가 없습니다 — 관리자에게 범위 등록을 요청하세요");

} // namespace

QString featureTaskTrim(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && isTaskBlank(text[start]))
        ++start;
    while (end > start && isTaskBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

qsizetype featureTaskScalarCount(const QString& text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++n)
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    return n;
}

QString featureTaskFirstScalars(const QString& text, qsizetype n) {
    if (n <= 0) return {};
    return text.left(indexAfterScalars(text, n));
}

QString featureTaskLastScalars(const QString& text, qsizetype n) {
    const qsizetype total = featureTaskScalarCount(text);
    if (n >= total) return text;
    // Skips the scalars in front of the wanted ones: of "a😀b" with n = 1, total is 3, two are
    // skipped and "b" remains. A negative n counts as zero and gives an empty text.
    return text.mid(indexAfterScalars(text, total - std::max<qsizetype>(n, 0)));
}

QString featureTaskStateLabel(const QString& state) {
    if (state == u"대기") return QStringLiteral("○대기");
    if (state == u"진행" || state == u"실행중") return QStringLiteral("▶진행");
    if (state == u"완료") return QStringLiteral("✓완료");
    if (state == u"실패") return QStringLiteral("✗실패");
    if (state == u"취소") return QStringLiteral("⊘취소");
    // An unknown state stays visible behind a question mark instead of being dropped; an empty one
    // shows as "?" alone.
    return u'?' + state;
}

QString featureTaskSummaryLine(const QString& id, const QString& state, const QString& text, int max) {
    if (max < 1) return {};
    // Neutralised before it is measured, so the count and the cut apply to the text that is really
    // shown. An id "abcdefgh" has 8 scalars and becomes "abc…fgh".
    QString shownId = neutraliseForeignLine(id);
    if (featureTaskScalarCount(shownId) > 6)
        shownId = featureTaskFirstScalars(shownId, 3) + u'…' + featureTaskLastScalars(shownId, 3);
    const QString line = shownId + u' ' + neutraliseForeignLine(featureTaskStateLabel(state)) + u' ' +
                         featureTaskTrim(neutraliseForeignLine(text));
    if (featureTaskScalarCount(line) <= max) return line;
    // The ellipsis takes one of the max places: with 26, 25 scalars are kept. With max = 1 only
    // "…" is left.
    return featureTaskFirstScalars(line, max - 1) + u'…';
}

int featureTaskTokenReusable(const QString& token, const QString& lastClass) {
    if (featureTaskTrim(token).isEmpty()) return -1;
    if (lastClass == TaskClass::expired) return -1;
    return 1;
}

QString featureTaskClassify(int status, const QString& code) {
    // The code outranks the status: 200 with "scope" is out of scope, and 403 with "auth" is
    // expired, not someone else's order. The status decides only when the code is empty or
    // unknown.
    if (status == 200 && code.isEmpty()) return TaskClass::success;
    if (code == u"auth") return TaskClass::expired;
    if (code == u"scope") return TaskClass::outOfScope;
    if (code == u"scope_none" || code == u"scope_bad") return TaskClass::noScope;
    if (code == u"empty") return TaskClass::emptyOrder;
    if (code == u"owner") return TaskClass::notOwner;
    // Must stand before the check for values under 500, which would otherwise turn 0 and 429 into
    // a plain error.
    if (status == 0 || status == 429) return TaskClass::retry;
    if (status == 401) return TaskClass::expired;
    if (status == 403) return TaskClass::notOwner;
    // Also catches 200 with an unknown code, which must not pass as success. 404 ends here too,
    // while 500 and above may be retried.
    if (status < 500) return TaskClass::error;
    return TaskClass::retry;
}

QString taskErrCode(const std::optional<QJsonObject>& reply) {
    if (!reply) return {};
    for (const char* key : {"err", "error", "오류"}) {
        const QJsonValue v = reply->value(QString::fromUtf8(key));
        if (v.isString()) return v.toString();
    }
    return {};
}

QString taskAllowedText(const std::optional<QJsonObject>& reply) {
    if (!reply) return {};
    const QJsonValue v = reply->value(QStringLiteral("허용"));
    if (v.isString()) return v.toString();
    if (!v.isArray()) return {};
    QStringList parts;
    for (const QJsonValue& e : v.toArray()) {
        // One element that is not a string voids the whole list, so a partial list is never shown
        // as the complete one.
        if (!e.isString()) return {};
        parts << e.toString();
    }
    return parts.join(QStringLiteral(", "));
}

QString featureTaskScopeNote(const QString& code, const QString& notice, const QString& allowed) {
    const QString t = featureTaskTrim(notice);
    if (code == u"scope") {
        const QString base = t.isEmpty() ? QStringLiteral("스코프 범위 밖 지시입니다") : t;
        // Without an allowed list there is nothing to choose from, so the request to have a scope
        // registered takes its place.
        return allowed.isEmpty() ? base + QStringLiteral(" — ") + noScopeSentence
                                 : base + QStringLiteral(" — 허용: ") + allowed;
    }
    if (code == u"scope_none" || code == u"scope_bad") {
        if (t.isEmpty()) return noScopeSentence;
        // The notice already sends the user to the administrator; adding the fixed sentence would
        // say it twice.
        if (t.contains(QStringLiteral("관리자에게"))) return t;
        return t + QStringLiteral(" — ") + noScopeSentence;
    }
    return {};
}

QString featureTaskFailureNote(const QString& cls, const std::optional<QJsonObject>& reply,
                               const QString& text) {
    const QString code = taskErrCode(reply);
    const QString notice = reply ? reply->value(QStringLiteral("안내")).toString() : QString();
    // The class picks this branch but the code inside the reply picks the wording, so both must
    // come from the same reply. A code other than the three scope ones gives an empty note.
    if (cls == TaskClass::outOfScope || cls == TaskClass::noScope)
        return neutraliseForeignLine(featureTaskScopeNote(code, notice, taskAllowedText(reply)));
    if (cls == TaskClass::emptyOrder) return QStringLiteral("다음 지시를 입력하세요");
    if (cls == TaskClass::notOwner)
        return notice.isEmpty() ? QStringLiteral("자신이 등록한 작업만 볼 수 있습니다")
                                : neutraliseForeignLine(notice);
    if (cls == TaskClass::retry) return QStringLiteral("연결 실패 — 잠시 후 <새로고침>");
    // Takes the first that is not empty: notice, code, then reply text. Only the raw reply text is
    // cut, as it can be a whole page.
    QString detail = !notice.isEmpty() ? notice
                     : !code.isEmpty() ? code
                                       : graphemeCut(text, taskErrorDetailLength);
    if (detail.isEmpty()) detail = QStringLiteral("응답 없음");
    return QStringLiteral("오류: ") + neutraliseForeignLine(detail);
}

int featureTaskSubmitJudge(const QString& text) {
    const QString t = featureTaskTrim(text);
    if (t.isEmpty()) return -1;
    // The limit is inclusive and applies after trimming: 1200 scalars pass, 1201 give -2. An emoji
    // stored as a surrogate pair counts once.
    return featureTaskScalarCount(t) <= taskOrderMaxScalars ? 1 : -2;
}

QString featureTaskSubmitReason(int judge) {
    if (judge == -1) return QStringLiteral("다음 지시를 입력하세요");
    if (judge == -2) return QStringLiteral("지시는 1200자까지입니다");
    return {};
}

TaskLenientLog taskLenientLog(const QString& text) {
    const QString logMark = QStringLiteral("\",\"로그\":\"");
    const QString orderMark = QStringLiteral("\"지시\":\"");
    // For {"지시":"a","로그":"b"} the log mark is found at 8 and the order mark at 1 with length 6, so
    // the order is the one character from 7 and the log starts at 16. Without a log mark the whole
    // text is returned as the log, escapes untouched.
    const qsizetype at = text.lastIndexOf(logMark);
    if (at < 0) return {QString(), text};
    QString log = text.mid(at + logMark.size());
    // The closing quote and brace are removed only when present, so a reply that was cut short
    // keeps its last characters.
    if (log.endsWith(QStringLiteral("\"}"))) log.chop(2);
    QString order;
    const qsizetype o = text.indexOf(orderMark);
    // The order's value has to begin no later than the log mark; a match further on lies inside
    // the log and is ignored.
    if (o >= 0 && o + orderMark.size() <= at)
        order = text.mid(o + orderMark.size(), at - o - orderMark.size());
    // One pass, as JSON reads escapes: "\\n" is a backslash and an n, "\n" a line break.
    const auto unescape = [](const QString& s) {
        QString out;
        out.reserve(s.size());
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s[i];
            // A backslash at the very end has nothing to escape and is kept as it is.
            if (c != u'\\' || i + 1 == s.size()) {
                out += c;
                continue;
            }
            const QChar e = s[i + 1];
            const QString digits = e == u'u' ? s.mid(i + 2, 4) : QString();
            // The digits are checked by hand because toUShort would also accept forms such as a
            // "0x" prefix. Fewer than four characters left in the text fail the size test.
            bool hex = digits.size() == 4 && std::all_of(digits.begin(), digits.end(), [](QChar d) {
                           return d.isDigit() || (d.toLower() >= u'a' && d.toLower() <= u'f');
                       });
            // The conversion writes hex again, so if it fails the sequence falls through to the
            // switch and is kept as written.
            const ushort unit = hex ? digits.toUShort(&hex, 16) : 0;
            if (hex) {
                // One UTF-16 unit per escape: two escapes in a row rebuild a surrogate pair.
                out += QChar(unit);
                // Five here and one from the loop pass the six characters of the escape.
                i += 5;
                continue;
            }
            switch (e.unicode()) {
            case u'n':
                out += u'\n';
                break;
            case u'r':
                out += u'\r';
                break;
            case u't':
                out += u'\t';
                break;
            case u'"':
            case u'\\':
            case u'/':
                out += e;
                break;
            default:
                out += c;
                out += e;
            }
            ++i;
        }
        return out;
    };
    return {unescape(order), unescape(log)};
}

QString featureTaskStripGuard(const QString& text) {
    if (!text.startsWith(QStringLiteral("[루모라 스코프 제한"))) return text;
    const qsizetype first = text.indexOf(u'\n');
    const qsizetype second = first < 0 ? -1 : text.indexOf(u'\n', first + 1);
    // Everything after the second line feed is the order. A header with fewer than two line feeds
    // has no order behind it and gives an empty text.
    return second < 0 ? QString() : text.mid(second + 1);
}

QString featureTaskLogHead(const QString& order) {
    QString first = QStringLiteral("(내용 없음)");
    for (const QString& raw : featureTaskStripGuard(order).split(u'\n')) {
        const QString line = featureTaskTrim(raw);
        if (line.isEmpty()) continue;
        first = graphemeCut(line, taskLogHeadLength);
        break;
    }
    return QStringLiteral("지시 · ") + neutraliseForeignLine(first);
}

QString featureTaskLogTail(const QString& log, int lastN, int maxLen) {
    QStringList lines;
    if (lastN >= 1) {
        for (const QString& raw : log.split(u'\n')) {
            const QString line = featureTaskTrim(neutraliseForeignLine(raw));
            if (line.isEmpty()) continue;
            lines << (featureTaskScalarCount(line) > maxLen
                          ? featureTaskFirstScalars(line, std::max(maxLen, 1) - 1) + u'…'
                          : line);
        }
        // Blank lines are already gone, so they use up none of the lastN places: of 15 remaining
        // lines with lastN = 12, the first 3 are dropped.
        if (lines.size() > lastN) lines = lines.mid(lines.size() - lastN);
    }
    return lines.isEmpty() ? QStringLiteral("(로그 없음)") : lines.join(u'\n');
}
