/*
 * Turns a line of a note into a shell script, and the script's raw output back into note text,
 * with functions that share no state. A line is recognised as a trigger, stripped of "$ ", checked
 * against the tables of interactive commands and wrapped in a script that ends by printing a
 * marker and its folder. On the way back control sequences are removed first, so that the marker
 * is found at the start of its line, and only then is the text cut to length.
 */
#include "modes/terminal_rules.h"

#include "core/text_rules.h"
#include "modes/mode_tables.h"
#include "notes/note_title.h"

#include <QRegularExpression>
#include <QStringList>

bool 터미널트리거판정(const QString& line) {
    const QString t = trimBlanks(line);
    if (t.startsWith(u'◇')) return false;
    return t == QStringLiteral("터미널") || t == QStringLiteral("$") || t.startsWith(QStringLiteral("$ "));
}

std::optional<QString> 터미널트리거명령(const QString& line) {
    const QString t = trimBlanks(line);
    if (!t.startsWith(QStringLiteral("$ "))) return std::nullopt;
    const QString command = trimBlanks(t.mid(2));
    if (command.isEmpty()) return std::nullopt;
    return command;
}

std::optional<QString> 터미널대화형판정(const QString& command) {
    const QString t = trimBlanks(command);
    // The part after the last slash of the first word decides, so "/usr/bin/vim a.txt" is looked
    // up as "vim".
    const QString token = t.split(QRegularExpression(QStringLiteral("[ \t]"))).first();
    const QString name = token.section(u'/', -1);
    if (!터미널대화형명령.contains(name)) return std::nullopt;
    // These names are refused only when they stand alone: a token shorter than the whole command
    // means arguments follow.
    if (터미널REPL계열.contains(name) && graphemeCount(token) < graphemeCount(t)) return std::nullopt;
    return name + TerminalText::refusalTail;
}

QString 터미널스크립트조립(const QString& cwd, const QString& command) {
    QString quoted = cwd;
    // Closes the quote, adds an escaped one and reopens it: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    // The command has its own line, so a trailing # comment cannot swallow the next one. Its exit
    // status is saved before printf overwrites $?.
    return QStringLiteral("cd '") + quoted + QStringLiteral("' 2>/dev/null\n") + command +
           QStringLiteral("\n__lumora_rc=$?\nprintf '\\n") + 터미널CWD마커 +
           QStringLiteral("%s\\n' \"$PWD\"\nexit $__lumora_rc\n");
}

TerminalParsed 터미널CWD파싱(const QString& output) {
    QStringList lines = output.split(u'\n');
    std::optional<QString> cwd;
    // Searched from the end, so that a marker printed earlier by the command itself does not win.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].startsWith(터미널CWD마커)) {
            cwd = lines[i].mid(터미널CWD마커.size());
            lines.removeAt(i);
            break;
        }
    }
    return {lines.join(u'\n').trimmed(), cwd};
}

QString 터미널ANSI제거(const QString& text) {
    // Written with the expression's own escapes: a raw backslash (0x5C) would escape what follows it.
    static const QRegularExpression osc(QStringLiteral(R"(\x1b\][^\x07\x1b]*(?:\x07|\x1b\\))"));
    static const QRegularExpression csi(QStringLiteral(R"(\x1b\[[0-9;?]*[\x20-\x2f]*[\x40-\x7e])"));
    static const QRegularExpression twoChar(QStringLiteral(R"(\x1b[\x40-\x5a\x5c-\x5f])"));
    static const QRegularExpression controls(QStringLiteral(R"([\x00-\x08\x0b\x0c\x0e-\x1f\x7f])"));
    QString s = text;
    // OSC goes before the two-character escapes, which also match ESC ] and would leave the
    // sequence's text behind.
    s.remove(osc);
    s.remove(csi);
    s.remove(twoChar);
    // Pairs go first, or each CR LF would become two line feeds.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The text view breaks lines at every line break; as line feeds each output line gets its "◇ ".
    for (QChar& c : s)
        if (isLineBreak(c)) c = u'\n';
    s.remove(controls);
    return s;
}

QString 터미널출력절단(const QString& text, int 줄당, int 총합) {
    const QStringList lines = text.split(u'\n');
    QStringList kept;
    qsizetype running = 0;
    qsizetype dropped = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        qsizetype length = graphemeCount(line);
        if (length > 줄당) {
            line = graphemeCut(line, 줄당) + QStringLiteral("…");
            length = 줄당 + 1;
        }
        // Each kept line costs its length plus one for the line feed. At 200 and 2000, nine lines
        // of 200 use 1809, so a tenth would reach 2009 and is dropped with all after it.
        if (running + length > 총합) {
            dropped = lines.size() - i;
            break;
        }
        kept.append(line);
        running += length + 1;
    }
    QString out = kept.join(u'\n');
    if (dropped > 0) {
        if (!out.isEmpty()) out += u'\n';
        out += QStringLiteral("…(%1줄 생략)").arg(dropped);
    }
    return out;
}
