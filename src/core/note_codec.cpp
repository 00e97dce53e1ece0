#include "core/note_codec.h"

#include "core/palette.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

// A hand-written reader and writer instead of QJsonDocument: QJsonDocument accepts a few forms that
// are not JSON ("1.", ".5"), cannot tell 3.0 from 3, and its writer alone takes longer than a save
// of a thousand notes may. Both work straight between the bytes and NoteData, with no tree between.

namespace NoteCodec {
namespace {

enum class Field {
    id,
    text,
    r,
    g,
    b,
    a,
    displayUUID,
    offsetX,
    offsetY,
    width,
    height,
    fontSize,
    links,
    updatedAt,
    chatActive,
    spaceID,
    spaceOrderIndex,
    collapsed,
    expandedHeight,
    containsPrivateProfile,
    terminalActive,
    terminalCWD,
    setName,
    unknown,
};

constexpr int requiredFieldCount = 11; // id ... height
constexpr std::string_view fieldNames[] = {
    "id",
    "text",
    "r",
    "g",
    "b",
    "a",
    "displayUUID",
    "offsetX",
    "offsetY",
    "width",
    "height",
    "fontSize",
    "links",
    "updatedAt",
    "chatActive",
    "spaceID",
    "spaceOrderIndex",
    "collapsed",
    "expandedHeight",
    "containsPrivateProfile",
    "terminalActive",
    "terminalCWD",
    "setName",
};
constexpr int fieldCount = int(std::size(fieldNames));
static_assert(fieldCount == int(Field::unknown));

// Deep enough for any sane unknown value, shallow enough that the stack never runs out.
constexpr int maxDepth = 256;

QString fieldName(Field f) {
    const std::string_view name = fieldNames[int(f)];
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QString noteLabel(int index) {
    return index < 0 ? QStringLiteral("노트") : QStringLiteral("%1번째 노트").arg(index + 1);
}

// ---------------------------------------------------------------------------------------------
// Reading

enum class Kind { string, number, boolean, null, array, object, invalid };

class Reader {
public:
    explicit Reader(QByteArrayView in) : begin_(in.data()), p_(in.data()), end_(in.data() + in.size()) {
        // Not JSON, but some editors put a byte order mark in front; it tells nothing about content.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    }

    const QString& error() const { return error_; }

    bool readNoteList(QList<NoteData>& out) {
        skipSpace();
        if (p_ == end_) return fail(QStringLiteral("빈 파일입니다"));
        if (*p_ != '[')
            return kindAt() == Kind::invalid ? syntaxError()
                                             : fail(QStringLiteral("최상위 값이 배열이 아닙니다"));
        ++p_;
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return atEnd();
        }
        for (int index = 0;; ++index) {
            skipSpace();
            if (p_ == end_ || *p_ != '{') {
                if (kindAt() == Kind::invalid) return syntaxError();
                return fail(QStringLiteral("%1가 객체가 아닙니다").arg(noteLabel(index)));
            }
            NoteData note;
            if (!readNote(note, index)) return false;
            out.append(std::move(note));
            skipSpace();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                return atEnd();
            }
            return syntaxError();
        }
    }

    bool readSingleNote(NoteData& out) {
        skipSpace();
        if (p_ == end_) return fail(QStringLiteral("빈 입력입니다"));
        if (*p_ != '{')
            return kindAt() == Kind::invalid ? syntaxError() : fail(QStringLiteral("노트가 객체가 아닙니다"));
        return readNote(out, -1) && atEnd();
    }

private:
    bool fail(const QString& message) {
        if (error_.isEmpty()) error_ = message;
        return false;
    }
    bool syntaxError() {
        if (p_ == end_) return fail(QStringLiteral("JSON이 중간에 끝났습니다"));
        return fail(QStringLiteral("JSON 형식이 아닙니다 (%1바이트째)").arg(p_ - begin_));
    }
    bool atEnd() {
        skipSpace();
        return p_ == end_ || syntaxError();
    }

    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    Kind kindAt() const {
        if (p_ == end_) return Kind::invalid;
        switch (*p_) {
        case '"':
            return Kind::string;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return Kind::number;
        case 't':
        case 'f':
            return Kind::boolean;
        case 'n':
            return Kind::null;
        case '[':
            return Kind::array;
        case '{':
            return Kind::object;
        default:
            return Kind::invalid;
        }
    }

    bool literal(std::string_view word) {
        if (end_ - p_ < qsizetype(word.size()) || std::memcmp(p_, word.data(), word.size()) != 0)
            return syntaxError();
        p_ += word.size();
        return true;
    }

    // -- strings --------------------------------------------------------------------------------

    // Steps over one multi-byte UTF-8 sequence, refusing overlong forms, surrogates and values
    // beyond U+10FFFF.
    bool skipUtf8Sequence() {
        const auto* s = reinterpret_cast<const unsigned char*>(p_);
        const qsizetype left = end_ - p_;
        const unsigned char c = s[0];
        auto cont = [&](qsizetype i) { return i < left && (s[i] & 0xC0) == 0x80; };
        int length = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = cont(1) ? 2 : 0;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (left >= 2) {
                const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
                if (s[1] >= lo && s[1] <= hi && cont(2)) length = 3;
            }
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (left >= 2) {
                const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
                if (s[1] >= lo && s[1] <= hi && cont(2) && cont(3)) length = 4;
            }
        }
        if (length == 0)
            return fail(QStringLiteral("UTF-8이 아닌 바이트가 있습니다 (%1바이트째)").arg(p_ - begin_));
        p_ += length;
        return true;
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // QString::fromUtf8 takes a U+FEFF at the start of each piece for a byte-order mark and drops
    // it; inside a note's text it is a character like any other.
    static QString fromUtf8Text(const char* begin, qsizetype size) {
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(begin, size));
    }

    // At the opening quote. With out null the string is only checked.
    bool readString(QString* out) {
        const char* start = ++p_;
        bool ascii = true;
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                if (out)
                    *out = ascii ? QString::fromLatin1(start, p_ - start) : fromUtf8Text(start, p_ - start);
                ++p_;
                return true;
            }
            if (c == '\\') return readEscapedString(start, out);
            if (c < 0x20) return syntaxError();
            if (c < 0x80) {
                ++p_;
            } else {
                ascii = false;
                if (!skipUtf8Sequence()) return false;
            }
        }
        return syntaxError();
    }

    // The rare path: a string with escapes, continued from its first backslash.
    bool readEscapedString(const char* start, QString* out) {
        QString text;
        if (out) text = fromUtf8Text(start, p_ - start);
        const char* run = p_;
        auto flushRun = [&] {
            if (out && p_ > run) text += fromUtf8Text(run, p_ - run);
        };
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                flushRun();
                ++p_;
                if (out) *out = std::move(text);
                return true;
            }
            if (c == '\\') {
                flushRun();
                if (end_ - p_ < 2) return syntaxError();
                ++p_;
                char16_t unit = 0;
                switch (*p_) {
                case '"':
                    unit = '"';
                    break;
                case '\\':
                    unit = '\\';
                    break;
                case '/':
                    unit = '/';
                    break;
                case 'b':
                    unit = '\b';
                    break;
                case 'f':
                    unit = '\f';
                    break;
                case 'n':
                    unit = '\n';
                    break;
                case 'r':
                    unit = '\r';
                    break;
                case 't':
                    unit = '\t';
                    break;
                case 'u': {
                    if (end_ - p_ < 5) return syntaxError();
                    int value = 0;
                    for (int i = 1; i <= 4; ++i) {
                        const int digit = hexValue(p_[i]);
                        if (digit < 0) {
                            p_ += i;
                            return syntaxError();
                        }
                        value = value * 16 + digit;
                    }
                    p_ += 4;
                    // Surrogates go in unit by unit: a pair becomes one character by itself, and a
                    // lone one survives the round trip as the writer escapes it again.
                    unit = char16_t(value);
                    break;
                }
                default:
                    return syntaxError();
                }
                ++p_;
                if (out) text += QChar(unit);
                run = p_;
                continue;
            }
            if (c < 0x20) return syntaxError();
            if (c < 0x80)
                ++p_;
            else if (!skipUtf8Sequence())
                return false;
        }
        return syntaxError();
    }

    // -- numbers --------------------------------------------------------------------------------

    struct NumberText {
        const char* begin = nullptr;
        const char* end = nullptr;
        const char* integerEnd = nullptr; // end of the integer part (sign included)
        bool hasExponent = false;
        bool fractionIsZero = true; // no fraction, or only zeros
    };

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // RFC 8259 number grammar only; "01", "1.", ".5", "+1" and "1e" are refused.
    bool scanNumber(NumberText& n) {
        n.begin = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !isDigit(*p_)) return syntaxError();
        if (*p_ == '0')
            ++p_;
        else
            while (p_ < end_ && isDigit(*p_))
                ++p_;
        n.integerEnd = p_;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !isDigit(*p_)) return syntaxError();
            while (p_ < end_ && isDigit(*p_)) {
                if (*p_ != '0') n.fractionIsZero = false;
                ++p_;
            }
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            n.hasExponent = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !isDigit(*p_)) return syntaxError();
            while (p_ < end_ && isDigit(*p_))
                ++p_;
        }
        n.end = p_;
        return true;
    }

    // Whether a number that from_chars found out of range is tiny (it reads as zero) rather than huge.
    static bool underflows(const NumberText& n) {
        const char* d = n.begin + (*n.begin == '-');
        long long magnitude; // decimal exponent of the first significant digit
        if (*d != '0') {
            magnitude = (n.integerEnd - d) - 1;
        } else {
            const char* f = n.integerEnd + 1; // after the point
            while (f < n.end && *f == '0')
                ++f;
            if (f >= n.end || !isDigit(*f))
                return true; // all zeros: from_chars never calls zero out of range, but to be safe
            magnitude = -((f - n.integerEnd - 1) + 1);
        }
        if (n.hasExponent) {
            const char* e = n.begin;
            while (*e != 'e' && *e != 'E')
                ++e;
            ++e;
            const bool negative = *e == '-';
            if (*e == '+' || *e == '-') ++e;
            long long exponent = 0;
            for (; e < n.end; ++e)
                exponent = std::min<long long>(exponent * 10 + (*e - '0'), 1'000'000'000);
            magnitude += negative ? -exponent : exponent;
        }
        return magnitude < 0;
    }

    bool readDouble(double& out, Field f, int index) {
        NumberText n;
        if (!scanNumber(n)) return false;
        const auto [ptr, ec] = std::from_chars(n.begin, n.end, out);
        if (ec == std::errc::result_out_of_range && underflows(n)) {
            out = *n.begin == '-' ? -0.0 : 0.0;
            return true;
        }
        if (ec != std::errc() || ptr != n.end)
            return fail(QStringLiteral("%1의 '%2' 값이 64비트 실수의 범위를 벗어납니다")
                            .arg(noteLabel(index), fieldName(f)));
        return true;
    }

    bool readInteger(qint64& out, Field f, int index) {
        NumberText n;
        if (!scanNumber(n)) return false;
        auto notInteger = [&] {
            return fail(
                QStringLiteral("%1의 '%2' 값이 64비트 정수가 아닙니다").arg(noteLabel(index), fieldName(f)));
        };
        if (!n.hasExponent && n.fractionIsZero) {
            // Exact for the whole 64-bit range, which a double would not be.
            const auto [ptr, ec] = std::from_chars(n.begin, n.integerEnd, out);
            if (ec != std::errc() || ptr != n.integerEnd) return notInteger();
            return true;
        }
        double value = 0;
        const auto [ptr, ec] = std::from_chars(n.begin, n.end, value);
        if (ec == std::errc::result_out_of_range && underflows(n))
            return notInteger(); // a tiny fraction is not whole
        if (ec != std::errc() || ptr != n.end || value != std::trunc(value) || value < -0x1p63 ||
            value >= 0x1p63)
            return notInteger();
        out = qint64(value);
        return true;
    }

    // -- values ---------------------------------------------------------------------------------

    bool skipValue(int depth) {
        if (depth > maxDepth) return fail(QStringLiteral("JSON이 너무 깊게 중첩되어 있습니다"));
        switch (kindAt()) {
        case Kind::string:
            return readString(nullptr);
        case Kind::number: {
            NumberText n;
            return scanNumber(n);
        }
        case Kind::boolean:
            return literal(*p_ == 't' ? "true" : "false");
        case Kind::null:
            return literal("null");
        case Kind::array: {
            ++p_;
            skipSpace();
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                return true;
            }
            for (;;) {
                skipSpace();
                if (!skipValue(depth + 1)) return false;
                skipSpace();
                if (p_ < end_ && *p_ == ',') {
                    ++p_;
                    continue;
                }
                if (p_ < end_ && *p_ == ']') {
                    ++p_;
                    return true;
                }
                return syntaxError();
            }
        }
        case Kind::object: {
            ++p_;
            skipSpace();
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                return true;
            }
            for (;;) {
                skipSpace();
                if (p_ == end_ || *p_ != '"' || !readString(nullptr)) return syntaxError();
                skipSpace();
                if (p_ == end_ || *p_ != ':') return syntaxError();
                ++p_;
                skipSpace();
                if (!skipValue(depth + 1)) return false;
                skipSpace();
                if (p_ < end_ && *p_ == ',') {
                    ++p_;
                    continue;
                }
                if (p_ < end_ && *p_ == '}') {
                    ++p_;
                    return true;
                }
                return syntaxError();
            }
        }
        case Kind::invalid:
            break;
        }
        return syntaxError();
    }

    // At the opening quote of a key. Keys are matched as raw bytes; one written with escapes is
    // decoded first.
    bool readKey(Field& field, int& hint) {
        const char* start = p_ + 1;
        const char* q = start;
        while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20)
            ++q;
        std::string_view key;
        std::string decoded;
        if (q < end_ && *q == '"') {
            key = std::string_view(start, size_t(q - start));
            if (!readString(nullptr)) return false;
        } else {
            QString text;
            if (!readString(&text)) return false;
            decoded = text.toStdString();
            key = decoded;
        }
        // Keys usually come in declaration order, so the one after the last match is tried first.
        if (hint < fieldCount && fieldNames[hint] == key) {
            field = Field(hint++);
            return true;
        }
        for (int i = 0; i < fieldCount; ++i) {
            if (fieldNames[i] == key) {
                field = Field(i);
                hint = i + 1;
                return true;
            }
        }
        field = Field::unknown;
        return true;
    }

    bool wrongType(Field f, int index, const char* expected) {
        return fail(QStringLiteral("%1의 '%2' 값은 %3이어야 합니다")
                        .arg(noteLabel(index), fieldName(f), QString::fromUtf8(expected)));
    }

    bool readString(QString& out, Field f, int index) {
        if (kindAt() != Kind::string)
            return kindAt() == Kind::invalid ? syntaxError() : wrongType(f, index, "문자열");
        return readString(&out);
    }
    bool readDoubleValue(double& out, Field f, int index) {
        if (kindAt() != Kind::number)
            return kindAt() == Kind::invalid ? syntaxError() : wrongType(f, index, "숫자");
        return readDouble(out, f, index);
    }
    bool readBool(bool& out, Field f, int index) {
        if (kindAt() != Kind::boolean)
            return kindAt() == Kind::invalid ? syntaxError() : wrongType(f, index, "true 또는 false");
        out = *p_ == 't';
        return literal(out ? "true" : "false");
    }
    bool readIntegerValue(qint64& out, Field f, int index) {
        if (kindAt() != Kind::number)
            return kindAt() == Kind::invalid ? syntaxError() : wrongType(f, index, "정수");
        return readInteger(out, f, index);
    }
    bool readStringList(QStringList& out, Field f, int index) {
        if (kindAt() != Kind::array)
            return kindAt() == Kind::invalid ? syntaxError() : wrongType(f, index, "문자열 배열");
        ++p_;
        out.clear();
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            skipSpace();
            QString item;
            if (kindAt() != Kind::string)
                return kindAt() == Kind::invalid ? syntaxError() : wrongType(f, index, "문자열 배열");
            if (!readString(&item)) return false;
            out.append(std::move(item));
            skipSpace();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                return true;
            }
            return syntaxError();
        }
    }

    template <typename T, typename ReadFn> bool readOptional(std::optional<T>& out, ReadFn read) {
        if (kindAt() == Kind::null) {
            out.reset(); // null means absent, also over an earlier duplicate key
            return literal("null");
        }
        T value{};
        if (!read(value)) return false;
        out = std::move(value);
        return true;
    }

    bool readField(NoteData& note, Field f, int index) {
        if (int(f) < requiredFieldCount && kindAt() == Kind::null)
            return fail(QStringLiteral("%1의 '%2' 값이 null입니다").arg(noteLabel(index), fieldName(f)));
        auto str = [&](QString& v) { return readString(v, f, index); };
        auto dbl = [&](double& v) { return readDoubleValue(v, f, index); };
        auto boolean = [&](bool& v) { return readBool(v, f, index); };
        auto integer = [&](qint64& v) { return readIntegerValue(v, f, index); };
        auto list = [&](QStringList& v) { return readStringList(v, f, index); };
        switch (f) {
        case Field::id:
            return str(note.id);
        case Field::text:
            return str(note.text);
        case Field::r:
            return dbl(note.r);
        case Field::g:
            return dbl(note.g);
        case Field::b:
            return dbl(note.b);
        case Field::a:
            return dbl(note.a);
        case Field::displayUUID:
            return str(note.displayUUID);
        case Field::offsetX:
            return dbl(note.offsetX);
        case Field::offsetY:
            return dbl(note.offsetY);
        case Field::width:
            return dbl(note.width);
        case Field::height:
            return dbl(note.height);
        case Field::fontSize:
            return readOptional(note.fontSize, dbl);
        case Field::links:
            return readOptional(note.links, list);
        case Field::updatedAt:
            return readOptional(note.updatedAt, dbl);
        case Field::chatActive:
            return readOptional(note.chatActive, boolean);
        case Field::spaceID:
            return readOptional(note.spaceID, integer);
        case Field::spaceOrderIndex:
            return readOptional(note.spaceOrderIndex, integer);
        case Field::collapsed:
            return readOptional(note.collapsed, boolean);
        case Field::expandedHeight:
            return readOptional(note.expandedHeight, dbl);
        case Field::containsPrivateProfile:
            return readOptional(note.containsPrivateProfile, boolean);
        case Field::terminalActive:
            return readOptional(note.terminalActive, boolean);
        case Field::terminalCWD:
            return readOptional(note.terminalCWD, str);
        case Field::setName:
            return readOptional(note.setName, str);
        case Field::unknown:
            return skipValue(1);
        }
        return false;
    }

    // At the opening brace of a note object.
    bool readNote(NoteData& note, int index) {
        ++p_;
        unsigned seen = 0;
        int hint = 0;
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
        } else {
            for (;;) {
                skipSpace();
                if (p_ == end_ || *p_ != '"') return syntaxError();
                Field f;
                if (!readKey(f, hint)) return false;
                skipSpace();
                if (p_ == end_ || *p_ != ':') return syntaxError();
                ++p_;
                skipSpace();
                if (!readField(note, f, index)) return false;
                if (int(f) < requiredFieldCount) seen |= 1u << int(f);
                skipSpace();
                if (p_ < end_ && *p_ == ',') {
                    ++p_;
                    continue;
                }
                if (p_ < end_ && *p_ == '}') {
                    ++p_;
                    break;
                }
                return syntaxError();
            }
        }
        for (int i = 0; i < requiredFieldCount; ++i)
            if (!(seen & (1u << i)))
                return fail(
                    QStringLiteral("%1에 '%2' 키가 없습니다").arg(noteLabel(index), fieldName(Field(i))));
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    QString error_;
};

// ---------------------------------------------------------------------------------------------
// Writing

class Writer {
public:
    explicit Writer(qsizetype expected) { buf_.resize(std::max<qsizetype>(expected, 256)); }

    QByteArray take() {
        buf_.truncate(pos_);
        return std::move(buf_);
    }

    void raw(std::string_view s) {
        std::memcpy(room(qsizetype(s.size())), s.data(), s.size());
        pos_ += qsizetype(s.size());
    }

    void key(std::string_view name) {
        char* o = room(qsizetype(name.size()) + 16);
        char* const start = o;
        std::memcpy(o, "    \"", 5);
        o += 5;
        std::memcpy(o, name.data(), name.size());
        o += name.size();
        std::memcpy(o, "\": ", 3);
        o += 3;
        pos_ += o - start;
    }

    void string(const QString& s) {
        const qsizetype n = s.size();
        const char16_t* u = reinterpret_cast<const char16_t*>(s.utf16());
        char* o = room(n * 6 + 2); // an escaped unit takes at most six bytes
        char* const start = o;
        static constexpr char hex[] = "0123456789abcdef";
        auto escapeUnit = [&](char16_t c) {
            *o++ = '\\';
            *o++ = 'u';
            *o++ = hex[(c >> 12) & 0xF];
            *o++ = hex[(c >> 8) & 0xF];
            *o++ = hex[(c >> 4) & 0xF];
            *o++ = hex[c & 0xF];
        };
        *o++ = '"';
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = u[i];
            if (c < 0x80) {
                if (c >= 0x20 && c != '"' && c != '\\') {
                    *o++ = char(c);
                    continue;
                }
                switch (c) {
                case '"':
                    *o++ = '\\', *o++ = '"';
                    break;
                case '\\':
                    *o++ = '\\', *o++ = '\\';
                    break;
                case '\b':
                    *o++ = '\\', *o++ = 'b';
                    break;
                case '\f':
                    *o++ = '\\', *o++ = 'f';
                    break;
                case '\n':
                    *o++ = '\\', *o++ = 'n';
                    break;
                case '\r':
                    *o++ = '\\', *o++ = 'r';
                    break;
                case '\t':
                    *o++ = '\\', *o++ = 't';
                    break;
                default:
                    escapeUnit(c);
                }
            } else if (c < 0x800) {
                *o++ = char(0xC0 | (c >> 6));
                *o++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
                const char32_t cp = QChar::surrogateToUcs4(c, u[++i]);
                *o++ = char(0xF0 | (cp >> 18));
                *o++ = char(0x80 | ((cp >> 12) & 0x3F));
                *o++ = char(0x80 | ((cp >> 6) & 0x3F));
                *o++ = char(0x80 | (cp & 0x3F));
            } else if (QChar::isSurrogate(c)) {
                escapeUnit(c); // a lone surrogate has no UTF-8 form
            } else {
                *o++ = char(0xE0 | (c >> 12));
                *o++ = char(0x80 | ((c >> 6) & 0x3F));
                *o++ = char(0x80 | (c & 0x3F));
            }
        }
        *o++ = '"';
        pos_ += o - start;
    }

    // Shortest text that reads back to the same double.
    void number(double v) {
        char* o = room(32);
        pos_ += std::to_chars(o, o + 32, v).ptr - o;
    }
    void integer(qint64 v) {
        char* o = room(24);
        pos_ += std::to_chars(o, o + 24, v).ptr - o;
    }
    void boolean(bool v) { raw(v ? "true" : "false"); }

private:
    char* room(qsizetype n) {
        if (pos_ + n > buf_.size()) buf_.resize(std::max(buf_.size() * 2, pos_ + n));
        return buf_.data() + pos_;
    }

    QByteArray buf_;
    qsizetype pos_ = 0;
};

// Writes one note object at two spaces of indentation, or names the first non-finite field.
bool writeNote(Writer& w, const NoteData& note, int index, QString& error) {
    auto finite = [&](double v, Field f) {
        if (std::isfinite(v)) return true;
        error = QStringLiteral("%1(id %2)의 '%3' 값이 유한한 수가 아닙니다")
                    .arg(noteLabel(index), note.id, fieldName(f));
        return false;
    };
    auto name = [](Field f) { return fieldNames[int(f)]; };
    bool first = true;
    auto open = [&](Field f) {
        w.raw(first ? "  {\n" : ",\n");
        first = false;
        w.key(name(f));
    };
    auto str = [&](Field f, const QString& v) {
        open(f);
        w.string(v);
    };
    auto dbl = [&](Field f, double v) {
        if (!finite(v, f)) return false;
        open(f);
        w.number(v);
        return true;
    };
    auto boolean = [&](Field f, const std::optional<bool>& v) {
        if (v) {
            open(f);
            w.boolean(*v);
        }
    };
    auto integer = [&](Field f, const std::optional<qint64>& v) {
        if (v) {
            open(f);
            w.integer(*v);
        }
    };
    auto optionalString = [&](Field f, const std::optional<QString>& v) {
        if (v) str(f, *v);
    };
    auto optionalDouble = [&](Field f, const std::optional<double>& v) { return !v || dbl(f, *v); };

    str(Field::id, note.id);
    str(Field::text, note.text);
    if (!dbl(Field::r, note.r) || !dbl(Field::g, note.g) || !dbl(Field::b, note.b) || !dbl(Field::a, note.a))
        return false;
    str(Field::displayUUID, note.displayUUID);
    if (!dbl(Field::offsetX, note.offsetX) || !dbl(Field::offsetY, note.offsetY) ||
        !dbl(Field::width, note.width) || !dbl(Field::height, note.height) ||
        !optionalDouble(Field::fontSize, note.fontSize))
        return false;
    if (note.links) {
        open(Field::links);
        if (note.links->isEmpty()) {
            w.raw("[]");
        } else {
            for (qsizetype i = 0; i < note.links->size(); ++i) {
                w.raw(i == 0 ? "[\n      " : ",\n      ");
                w.string(note.links->at(i));
            }
            w.raw("\n    ]");
        }
    }
    if (!optionalDouble(Field::updatedAt, note.updatedAt)) return false;
    boolean(Field::chatActive, note.chatActive);
    integer(Field::spaceID, note.spaceID);
    integer(Field::spaceOrderIndex, note.spaceOrderIndex);
    boolean(Field::collapsed, note.collapsed);
    if (!optionalDouble(Field::expandedHeight, note.expandedHeight)) return false;
    boolean(Field::containsPrivateProfile, note.containsPrivateProfile);
    boolean(Field::terminalActive, note.terminalActive);
    optionalString(Field::terminalCWD, note.terminalCWD);
    optionalString(Field::setName, note.setName);
    w.raw("\n  }");
    return true;
}

qsizetype expectedSize(const QList<NoteData>& notes) {
    qsizetype size = 16;
    for (const NoteData& n : notes)
        size += 560 + (n.text.size() + n.id.size() + n.displayUUID.size()) * 3 / 2 +
                (n.links ? n.links->size() * 48 : 0);
    return size;
}

} // namespace

DecodedNotes decodeNotes(QByteArrayView json) {
    DecodedNotes result;
    Reader reader(json);
    result.ok = reader.readNoteList(result.notes);
    if (!result.ok) {
        result.notes.clear();
        result.error = reader.error();
    }
    return result;
}

DecodedNote decodeNote(QByteArrayView json) {
    DecodedNote result;
    Reader reader(json);
    result.ok = reader.readSingleNote(result.note);
    if (!result.ok) {
        result.note = NoteData{};
        result.error = reader.error();
    }
    return result;
}

Encoded encodeNotes(const QList<NoteData>& notes) {
    Encoded result;
    if (notes.isEmpty()) {
        result.ok = true;
        result.json = "[]\n";
        return result;
    }
    Writer w(expectedSize(notes));
    for (qsizetype i = 0; i < notes.size(); ++i) {
        w.raw(i == 0 ? "[\n" : ",\n");
        if (!writeNote(w, notes[i], int(i), result.error)) return result;
    }
    w.raw("\n]\n");
    result.ok = true;
    result.json = w.take();
    return result;
}

Encoded encodeNote(const NoteData& note) {
    Encoded result;
    Writer w(expectedSize({note}));
    if (!writeNote(w, note, -1, result.error)) return result;
    w.raw("\n");
    result.ok = true;
    result.json = w.take();
    return result;
}

QStringList replaceNonFinite(NoteData& note, double nowSeconds) {
    QStringList replaced;
    auto mend = [&](double& v, double fallback, const char* name) {
        if (!std::isfinite(v)) {
            v = fallback;
            replaced.append(QLatin1String(name));
        }
    };
    if (!std::isfinite(note.r) || !std::isfinite(note.g) || !std::isfinite(note.b) ||
        !std::isfinite(note.a)) {
        // One bad component would leave an odd colour; the whole colour goes back to the default.
        const Rgba& c = PALETTE[0].color;
        note.r = c.r, note.g = c.g, note.b = c.b, note.a = c.a;
        replaced << "r"
                 << "g"
                 << "b"
                 << "a";
    }
    mend(note.offsetX, 0, "offsetX");
    mend(note.offsetY, 0, "offsetY");
    mend(note.width, 240, "width");
    mend(note.height, 220, "height");
    if (note.fontSize) mend(*note.fontSize, 14, "fontSize");
    if (note.updatedAt) mend(*note.updatedAt, nowSeconds, "updatedAt");
    if (note.expandedHeight && !std::isfinite(*note.expandedHeight)) {
        note.expandedHeight.reset();
        replaced.append(QStringLiteral("expandedHeight"));
    }
    return replaced;
}

} // namespace NoteCodec
