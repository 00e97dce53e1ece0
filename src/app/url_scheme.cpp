/*
 * Turns the text of a link into a request the application can act on, or into a log line saying
 * why it was refused. parseSchemeURL() cuts the text at its delimiters first and percent-decodes
 * the pieces afterwards, so an escaped delimiter stays data. readURLRequest() then picks the
 * action and reads its parameters through SchemeURL. Nothing is carried out here and no state is
 * kept between calls.
 */
#include "app/url_scheme.h"

#include "core/text_rules.h"

#include <QStringDecoder>
#include <QStringList>

namespace {

// Compared by ASCII range, since Unicode letter tests would also admit Hangul. A digit, plus,
// minus or dot may not come first.
bool isSchemeChar(QChar c, bool first) {
    const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first) return alpha;
    return alpha || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

int hexValue(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - '0';
    if (c >= u'a' && c <= u'f') return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - 'A' + 10;
    return -1;
}

// Percent escapes become bytes, read as UTF-8; a plus sign stays a plus sign. Nothing for a "%" that
// is not followed by two hex digits, or bytes that are no UTF-8.
std::optional<QString> percentDecoded(const QString& s) {
    // Without an escape there is nothing to decode or to fail.
    if (!s.contains(u'%')) return s;
    QByteArray bytes;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'%') {
            bytes += QString(s[i]).toUtf8();
            continue;
        }
        // Both digits must lie inside the text: "%41" passes with i = 0 and size 3, "%4" is
        // refused.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The bytes are gathered before decoding because one character can span several escapes:
        // "%EA%B0%80" is the single character 가. Here "EA" gives 14 * 16 + 10 = 234.
        bytes += char(hi * 16 + lo);
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error instead of waiting for more input.
    // The decoding happens on conversion to QString, so hasError() must come after it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString out = utf8.decode(bytes);
    if (utf8.hasError()) return std::nullopt;
    return out;
}

// A value of the link as one line of the log: a line break would forge a line of its own, a NUL would
// end the line early for every reader, and a huge value would bury the log.
QString forLog(const QString& value) {
    constexpr qsizetype limit = 80;
    const QString cut = graphemeCut(value, limit);
    // The lengths are compared before the controls are replaced, so the ellipsis marks only a real
    // cut.
    return neutraliseControls(cut) + (cut.size() < value.size() ? QStringLiteral("…") : QString());
}
} // namespace

std::optional<SchemeURL> parseSchemeURL(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    // Refuses both a missing colon (-1) and an empty scheme (0).
    if (colon <= 0) return std::nullopt;
    for (qsizetype i = 0; i < colon; ++i)
        if (!isSchemeChar(text[i], i == 0)) return std::nullopt;
    QString rest = text.mid(colon + 1);
    // The fragment goes first, so a question mark behind "#" does not start a query.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) rest.truncate(hash);
    QString query;
    const qsizetype question = rest.indexOf(u'?');
    const bool hasQuery = question >= 0;
    if (hasQuery) {
        query = rest.mid(question + 1);
        rest.truncate(question);
    }
    SchemeURL url;
    QString path = rest;
    if (rest.startsWith(QStringLiteral("//"))) {
        const qsizetype slash = rest.indexOf(u'/', 2);
        QString authority = slash < 0 ? rest.mid(2) : rest.mid(2, slash - 2);
        path = slash < 0 ? QString() : rest.mid(slash);
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) authority = authority.mid(at + 1);
        const qsizetype port = authority.lastIndexOf(u':');
        // An authority ending in "]" is a bracketed IPv6 address whose last colon is no port;
        // "[::1]:80" still loses its port.
        if (port >= 0 && !authority.endsWith(u']')) authority.truncate(port);
        const auto host = percentDecoded(authority);
        if (!host) return std::nullopt;
        url.host = *host;
    }
    const auto decodedPath = percentDecoded(path);
    if (!decodedPath) return std::nullopt;
    url.path = *decodedPath;
    if (hasQuery && !query.isEmpty()) {
        // Split before decoding, so "text=a%26b" yields "a&b" as one value. Only the first "="
        // separates, and later ones belong to the value. An empty part, as in "a=1&&b=2", becomes
        // an item with an empty name.
        for (const QString& part : query.split(u'&')) {
            const qsizetype eq = part.indexOf(u'=');
            const auto name = percentDecoded(eq < 0 ? part : part.left(eq));
            if (!name) return std::nullopt;
            std::optional<QString> value;
            if (eq >= 0) {
                value = percentDecoded(part.mid(eq + 1));
                if (!value) return std::nullopt;
            }
            url.query.append({*name, value});
        }
    }
    return url;
}

QString SchemeURL::action() const {
    if (!host.isEmpty()) return host;
    qsizetype from = 0, to = path.size();
    while (from < to && path[from] == u'/')
        ++from;
    while (to > from && path[to - 1] == u'/')
        --to;
    return path.mid(from, to - from);
}

QString SchemeURL::value(const QString& name, const QString& fallback) const {
    for (const auto& [key, value] : query) {
        if (key != name) continue;
        // The first match decides even when it has no value. "text=" has one, the empty string, so
        // the fallback is not used.
        return value ? *value : fallback;
    }
    return fallback;
}

URLRequest readURLRequest(const QString& text) {
    // The kind starts as refused, so an early return needs to set only the log line.
    URLRequest r;
    const std::optional<SchemeURL> url = parseSchemeURL(text);
    if (!url) {
        r.logLine = QStringLiteral("zovidarodode:// URL 파싱 실패");
        return r;
    }
    const QString action = url->action();
    if (action == QStringLiteral("feature")) {
        const QString kind = url->value(QStringLiteral("kind"), QString());
        const std::optional<StickerFeatureKind> known = featureKindFromSchemeCode(kind);
        if (!known) {
            r.logLine = QStringLiteral("zovidarodode://feature 미지원 kind: ") + forLog(kind);
            return r;
        }
        r.kind = URLRequest::Kind::feature;
        r.featureKind = *known;
        // "main" stands in for a missing page or a bare "page"; "page=" gives an empty page.
        r.page = url->value(QStringLiteral("page"), QStringLiteral("main"));
        return r;
    }
    if (action == QStringLiteral("add")) {
        r.kind = URLRequest::Kind::add;
        r.text = url->value(QStringLiteral("text"), QString());
        return r;
    }
    r.logLine = QStringLiteral("zovidarodode:// 미지원 액션: ") + forLog(action);
    return r;
}
