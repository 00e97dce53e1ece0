#pragma once

#include <QString>
#include <optional>

// The text rules of terminal mode, over plain values. Characters are user-perceived characters.
namespace TerminalText {
inline const QString banner = QStringLiteral("◇ 터미널 모드 — 한 줄씩 Enter로 실행합니다 (끄기: ◇ 끝)");
inline const QString cwdLinePrefix = QStringLiteral("◇ cwd: ");
inline const QString placeholder = QStringLiteral("◇$ 실행 중…");
inline const QString refusalTail =
    QStringLiteral(": 대화형·전체화면 명령은 스티커 터미널에서 지원하지 않습니다 (경량 단발 실행 전용)");
// A command shown on several rows of its line runs as one: a row above what the eye reads would run too.
inline const QString hiddenRows = QStringLiteral(
    "줄 바꿈 문자(U+2028 등)가 든 줄은 여러 줄로 보여도 한 명령으로 실행되어 실행하지 않습니다 — 명령을 한 "
    "줄로 다시 입력하세요");
// A command whose shown text differs from what would run, each reason naming the character where it
// first does: %1 its place in the command (counted from 1), %2 its code (U+XXXX). Each ends with the
// one thing the user can do.
// A row of no ink (tabs or blanks wrapped into rows of their own): what is not seen would run too.
inline const QString blankRows = QStringLiteral(
    "빈 행으로 보이는 부분(탭, 공백·채움 문자 등)이 든 명령은 보이지 않는 부분까지 실행되어 실행하지 "
    "않습니다 (%1번째 문자 %2부터 빈 행) — 빈 부분 없이 명령을 다시 입력하세요");
inline const QString rowsOutOfView = QStringLiteral(
    "메모에 다 보이지 않는 명령은 실행하지 않습니다 (%1번째 문자 %2부터 보이지 않음) — 명령이 모두 보이게 "
    "스크롤하거나 메모를 키운 뒤 다시 Enter를 누르세요");
// A row past a screen's edge: the window manager lets a note lie there, and the eye cannot read it.
inline const QString rowsOffScreen = QStringLiteral(
    "화면 밖으로 나간 명령은 실행하지 않습니다 (%1번째 문자 %2부터 화면 밖) — 메모를 화면 안으로 옮긴 뒤 "
    "다시 Enter를 누르세요");
inline const QString characterNotDrawn = QStringLiteral(
    "%1번째 문자(%2)는 메모에 그려지지 않아 보이는 명령과 실행되는 명령이 달라 실행하지 않습니다 — 명령을 "
    "직접 다시 입력하세요");
// Drawn exactly as another character (U+037E as ';', jamo as the syllable they compose).
inline const QString characterNotComposed = QStringLiteral(
    "%1번째 문자(%2)는 다른 문자와 똑같이 그려져(분해된 한글, 결합 기호 등) 보이는 명령과 실행되는 명령이 "
    "달라 실행하지 않습니다 — 명령을 직접 다시 입력하거나 조합된 형태로 붙여넣으세요");
inline const QString characterBlank = QStringLiteral(
    "%1번째 문자(%2)는 스페이스·탭이 아닌 빈칸이라 보이는 곳에서 나뉘어 실행되지 않으므로 실행하지 "
    "않습니다 — 명령을 직접 다시 입력하세요");
inline const QString characterRightToLeft = QStringLiteral(
    "%1번째 문자(%2)는 오른쪽에서 왼쪽으로 그려져 보이는 순서와 실행되는 순서가 달라 실행하지 않습니다 — 그 "
    "문자를 빼고 명령을 다시 입력하세요");
inline const QString characterNoGlyph =
    QStringLiteral("%1번째 문자(%2)는 설치된 글꼴에 없어 빈 상자로 그려지므로 실행하지 않습니다 — 그 문자를 "
                   "빼고 명령을 다시 "
                   "입력하세요");
// Return on a line the user did not type here: said once, with the way to run it.
inline const QString foreignLine = QStringLiteral(
    "직접 입력하지 않은 줄(저장해 둔 메모, 답변, 받은 스티커 등)은 실행하지 않습니다 — 실행하려면 다시 "
    "입력하거나 붙여넣으세요");
inline const QString timedOut = QStringLiteral("(10초 타임아웃 — 중단됨)");
inline const QString noOutput = QStringLiteral("(출력 없음)");
inline const QString spawnFailed = QStringLiteral("(실행 실패: 프로세스를 생성하지 못했습니다)");
// After output of which only the beginning (and the folder line at the end) was kept.
inline const QString outputTooLarge = QStringLiteral("…(출력이 너무 커서 일부만 표시)");
inline constexpr double limitSeconds = 10;
inline constexpr int perLine = 200;
inline constexpr int total = 2000;
} // namespace TerminalText

// "터미널", "$" or "$ " + a command, after the blanks; the note's own "◇" lines never.
bool 터미널트리거판정(const QString& line);
// The command after "$ ", or nothing.
std::optional<QString> 터미널트리거명령(const QString& line);
// The refusal (without "◇ ") of a command that needs a terminal of its own, or nothing.
std::optional<QString> 터미널대화형판정(const QString& command);
// The script that runs the command in the folder and then prints the folder marker and $PWD.
QString 터미널스크립트조립(const QString& cwd, const QString& command);
// The output without its last folder-marker line, and the folder that line named.
struct TerminalParsed {
    QString 본문;
    std::optional<QString> cwd;
};
TerminalParsed 터미널CWD파싱(const QString& output);
// Output without terminal control sequences; CR LF, CR, NEL, U+2028 and U+2029 become LF.
QString 터미널ANSI제거(const QString& text);
// Lines cut to `줄당` characters and the whole to `총합`, with a line counting what was dropped.
QString 터미널출력절단(const QString& text, int 줄당 = TerminalText::perLine, int 총합 = TerminalText::total);
