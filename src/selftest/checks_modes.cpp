#include "selftest/checks_modes.h"

#include "core/note_codec.h"
#include "modes/assistant_chat_rules.h"
#include "modes/mode_tables.h"
#include "modes/terminal_rules.h"
#include "modes/terminal_runner.h"
#include "selftest/checks_social.h"
#include "selftest/self_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <memory>

namespace {

QString lines(const QString& prefix, int n, const QString& answerPrefix = QString()) {
    QStringList out;
    for (int i = 1; i <= n; ++i) {
        out << prefix + QString::number(i);
        if (!answerPrefix.isEmpty()) out << answerPrefix + QString::number(i);
    }
    return out.join(u'\n');
}

bool firstIs(const QList<ChatTurn>& h, qsizetype i, const char* role, const QString& content) {
    return h.size() > i && h[i].role == QLatin1String(role) && h[i].content == content;
}

void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

std::pair<QString, std::optional<QString>> 터미널동기실행(const QString& cwd, const QString& cmd,
                                                          double 제한초) {
    std::pair<QString, std::optional<QString>> box{QStringLiteral("(미도달)"), std::nullopt};
    bool done = false;
    QEventLoop loop;
    // The completion comes through the main thread's event loop, which turns here meanwhile.
    터미널실행(cwd, cmd, 제한초, [&](const QString& text, const std::optional<QString>& newCwd) {
        box = {text, newCwd};
        done = true;
        loop.quit();
    });
    if (!done) loop.exec();
    return box;
}

void selfTestGroup14(SelfTest& t) {
    t.check(루모라트리거판정(QStringLiteral("루모라, 안녕")), QStringLiteral("채팅트리거: 콤마 접두 인식"));
    t.check(루모라트리거판정(QStringLiteral("루모라 안녕")), QStringLiteral("채팅트리거: 공백 접두 인식"));
    t.check(!루모라트리거판정(QStringLiteral("안녕 루모라")), QStringLiteral("채팅트리거: 선두 아니면 거부"));
    t.check(!루모라트리거판정(QStringLiteral("◇ 루모라: 응답")),
            QStringLiteral("채팅트리거: ◇ 접두는 오발동 방지 제외"));
    selfTestGroup15(t);
    t.check(!루모라트리거판정(QStringLiteral("루모라즘 이야기")),
            QStringLiteral("채팅트리거: 접두만 같고 구분자 없으면 거부"));

    const QString cut = 루모라간략절단(QString(500, QChar(u'가')));
    t.check(cut.size() == 301, QStringLiteral("간략절단: 300자+말줄임"));
    t.check(cut.endsWith(QStringLiteral("…")), QStringLiteral("간략절단: 말줄임표 부착"));
    t.check(루모라간략절단(QStringLiteral("짧은답")) == QStringLiteral("짧은답"),
            QStringLiteral("간략절단: 300자 이하는 그대로"));

    const auto h1 = 루모라이력추출(QStringLiteral("루모라, 안녕\n◇ 루모라: 반가워요"));
    t.check(h1.size() == 2 && firstIs(h1, 0, "user", QStringLiteral("안녕")),
            QStringLiteral("이력추출: 첫 사용자 턴 파싱"));
    t.check(h1.size() == 2 && firstIs(h1, 1, "assistant", QStringLiteral("반가워요")),
            QStringLiteral("이력추출: 응답 턴 파싱"));
    const auto h2 =
        루모라이력추출(QStringLiteral("루모라, 안녕\n◇ 루모라: 반가워요\n오늘 날씨 어때\n◇ 루모라: 맑아요"));
    t.check(h2.size() == 4 && firstIs(h2, 2, "user", QStringLiteral("오늘 날씨 어때")),
            QStringLiteral("이력추출: 접두어 없는 이어쓰기도 사용자 턴 인식"));
    const auto h3 = 루모라이력추출(lines(QStringLiteral("루모라, 질문"), 10, QStringLiteral("◇ 루모라: 답")));
    t.check(h3.size() == 12, QStringLiteral("이력추출: 최근 6턴(12항목) 상한 절단"));
    const auto h4 = 루모라이력추출(QStringLiteral("루모라, 안녕\n◇ 루모라: 반가워요\n◇ 끝\n메모만 적음"));
    t.check(!h4.isEmpty() && firstIs(h4, h4.size() - 1, "user", QStringLiteral("메모만 적음")),
            QStringLiteral("이력추출: ◇ 끝 마커 이후 새 사용자 턴"));
    t.check(std::none_of(h4.begin(), h4.end(),
                         [](const ChatTurn& c) { return c.content == QStringLiteral("끝"); }),
            QStringLiteral("이력추출: 끝 마커 내용 자체는 이력에 미포함"));

    const QString password = QStringLiteral("lanbok7");
    const QString p = QStringLiteral("루모라, 안녕\n계좌 110-234-567890\n비밀번호 ") + password +
                      QStringLiteral("\n비밀URL https://vault.example/k");
    const auto leaked = 루모라이력추출(p);
    t.check(!leaked.isEmpty() && leaked.first().content.contains(QStringLiteral("계좌")),
            QStringLiteral("줄까지자르기 대조: 보호 없이 이력추출만 쓰면 실제로 샌다"));
    const QString line0 = 루모라줄까지자르기(p, 0);
    t.check(line0 == QStringLiteral("루모라, 안녕"), QStringLiteral("줄까지자르기: 0번 줄까지만 보존"));
    const auto safe = 루모라이력추출(line0);
    t.check(safe.size() == 1, QStringLiteral("줄까지자르기+이력추출: 트리거 줄 하나만 턴으로 남음"));
    const QString safeText = safe.isEmpty() ? QString() : safe.first().content;
    t.check(!safe.isEmpty() && !safeText.contains(QStringLiteral("계좌")),
            QStringLiteral("민감정보 미포함: 계좌번호"));
    t.check(!safe.isEmpty() && !safeText.contains(QStringLiteral("비밀번호")),
            QStringLiteral("민감정보 미포함: 비밀번호"));
    t.check(!safe.isEmpty() && !safeText.contains(password), QStringLiteral("민감정보 미포함: 비밀번호 값"));
    t.check(!safe.isEmpty() && !safeText.contains(QStringLiteral("https://")),
            QStringLiteral("민감정보 미포함: 비밀 URL"));

    const QString c = QStringLiteral("루모라, 안녕\n◇ 루모라: 반가워요\n오늘 날씨 어때\n비밀메모 절대안됨");
    const auto hc = 루모라이력추출(루모라줄까지자르기(c, 2));
    t.check(hc.size() == 3, QStringLiteral("이어쓰기 범위한정: 트리거+응답+현재 줄까지 3턴"));
    t.check(!hc.isEmpty() && hc.last().content == QStringLiteral("오늘 날씨 어때"),
            QStringLiteral("이어쓰기 범위한정: 마지막 턴은 현재 확정 줄"));
    t.check(!hc.isEmpty() && !hc.last().content.contains(QStringLiteral("비밀메모")),
            QStringLiteral("이어쓰기 범위한정: 그 아래 메모는 미포함"));
}

void selfTestGroup16(SelfTest& t) {
    t.check(터미널트리거판정(QStringLiteral("터미널")), QStringLiteral("터미널트리거: '터미널' 단독 인식"));
    t.check(터미널트리거판정(QStringLiteral("$")), QStringLiteral("터미널트리거: '$' 단독 인식"));
    t.check(터미널트리거판정(QStringLiteral("$ pwd")), QStringLiteral("터미널트리거: '$ 명령' 인식"));
    t.check(!터미널트리거판정(QStringLiteral("터미널 켜는 법 메모")),
            QStringLiteral("터미널트리거: 일반 메모 오발동 없음"));
    t.check(!터미널트리거판정(QStringLiteral("◇ 터미널")),
            QStringLiteral("터미널트리거: ◇ 접두(자기 출력)는 제외"));
    t.check(!루모라트리거판정(QStringLiteral("◇ 총 12개")),
            QStringLiteral("회귀: 터미널 출력줄(◇)은 채팅 트리거 안 됨"));

    t.check(터미널트리거명령(QStringLiteral("$ echo 루모라")) == QStringLiteral("echo 루모라"),
            QStringLiteral("터미널트리거명령: 첫 명령 추출"));
    t.check(!터미널트리거명령(QStringLiteral("$")),
            QStringLiteral("터미널트리거명령: 단독 $ 는 모드 진입만"));
    t.check(!터미널트리거명령(QStringLiteral("터미널")),
            QStringLiteral("터미널트리거명령: '터미널' 은 모드 진입만"));

    const QChar esc(0x1b), bel(0x07);
    t.check(터미널ANSI제거(esc + QStringLiteral("[31m빨강") + esc + QStringLiteral("[0m")) ==
                QStringLiteral("빨강"),
            QStringLiteral("ANSI제거: SGR 색코드 제거"));
    t.check(터미널ANSI제거(QStringLiteral("a\r\nb\rc")) == QStringLiteral("a\nb\nc"),
            QStringLiteral("ANSI제거: CRLF/CR → LF 정규화"));
    t.check(터미널ANSI제거(esc + QStringLiteral("]0;제목") + bel + QStringLiteral("본문")) ==
                QStringLiteral("본문"),
            QStringLiteral("ANSI제거: OSC 타이틀 시퀀스 제거"));
    t.check(터미널ANSI제거(QStringLiteral("탭\t유지")) == QStringLiteral("탭\t유지"),
            QStringLiteral("ANSI제거: 탭/개행은 보존"));

    t.check(터미널출력절단(QString(500, QChar(u'가')), 200, 2000).size() == 201,
            QStringLiteral("출력절단: 줄당 200자 + 말줄임표"));
    const QString longCut = 터미널출력절단(lines(QStringLiteral("출력줄번호"), 800), 200, 2000);
    t.check(longCut.contains(QStringLiteral("줄 생략)")), QStringLiteral("출력절단: 총량 초과 시 생략 안내"));
    t.check(longCut.size() < 2100, QStringLiteral("출력절단: 총 2000자 상한 준수"));
    t.check(터미널출력절단(QStringLiteral("짧은 출력"), 200, 2000) == QStringLiteral("짧은 출력"),
            QStringLiteral("출력절단: 상한 이하는 원본 그대로"));

    t.check(터미널대화형판정(QStringLiteral("sudo rm -rf /tmp/x")).has_value(),
            QStringLiteral("대화형가드: sudo 차단 안내"));
    t.check(터미널대화형판정(QStringLiteral("vim a.txt")).has_value(),
            QStringLiteral("대화형가드: vim 차단 안내"));
    t.check(터미널대화형판정(QStringLiteral("claude")).has_value(),
            QStringLiteral("대화형가드: 전체화면 TUI 차단 안내"));
    t.check(터미널대화형판정(QStringLiteral("python3")).has_value(),
            QStringLiteral("대화형가드: 맨몸 REPL 차단"));
    t.check(!터미널대화형판정(QStringLiteral("python3 -c 'print(1)'")),
            QStringLiteral("대화형가드: 인자 있는 단발 실행은 허용"));
    t.check(!터미널대화형판정(QStringLiteral("ls -la")), QStringLiteral("대화형가드: 일반 명령은 통과"));
    t.check(!터미널대화형판정(QStringLiteral("echo sudo")),
            QStringLiteral("대화형가드: 첫 토큰만 본다(인자에 든 sudo 오탐 없음)"));

    const QString script = 터미널스크립트조립(QStringLiteral("/tmp"), QStringLiteral("pwd"));
    t.check(script.startsWith(QStringLiteral("cd '/tmp'")),
            QStringLiteral("cwd추적: 실행 전 cd 로 이전 cwd 복원"));
    t.check(script.contains(터미널CWD마커), QStringLiteral("cwd추적: 스크립트 끝에 $PWD 마커 출력"));
    t.check(터미널스크립트조립(QStringLiteral("/a'b"), QStringLiteral("pwd"))
                .contains(QStringLiteral("'/a'\\''b'")),
            QStringLiteral("cwd추적: 작은따옴표 포함 경로 이스케이프"));
    const TerminalParsed parsed =
        터미널CWD파싱(QStringLiteral("/tmp\n") + 터미널CWD마커 + QStringLiteral("/tmp\n"));
    t.check(parsed.본문 == QStringLiteral("/tmp"), QStringLiteral("cwd추적: 마커 줄은 본문에서 제거"));
    t.check(parsed.cwd == QStringLiteral("/tmp"), QStringLiteral("cwd추적: 새 cwd 추출"));
    t.check(!터미널CWD파싱(QStringLiteral("출력만 있음")).cwd,
            QStringLiteral("cwd추적: 마커 없으면(강제종료) cwd 미갱신"));

    const QString home = QDir::homePath();
    const auto isTmp = [](const QString& s) {
        return s == QStringLiteral("/tmp") || s == QStringLiteral("/private/tmp");
    };
    t.check(터미널동기실행(home, QStringLiteral("echo 루모라"), 10).first == QStringLiteral("루모라"),
            QStringLiteral("터미널실행: 한글 출력 왕복"));
    const std::optional<QString> moved = 터미널동기실행(home, QStringLiteral("cd /tmp"), 10).second;
    t.check(moved && isTmp(*moved), QStringLiteral("터미널실행: cd 후 cwd 상태 갱신"));
    t.check(isTmp(터미널동기실행(moved.value_or(QStringLiteral("/tmp")), QStringLiteral("pwd"), 10).first),
            QStringLiteral("터미널실행: 다음 명령이 갱신된 cwd에서 실행(상태유지)"));
    QElapsedTimer clock;
    clock.start();
    const QString slept = 터미널동기실행(home, QStringLiteral("sleep 30"), 2).first;
    const double elapsed = double(clock.elapsed()) / 1000.0;
    // Only a command that ran until the limit cut it shows the cut: one that never started ends at once.
    const bool cut = slept.contains(QStringLiteral("타임아웃"));
    t.check(cut, QStringLiteral("터미널실행: 제한 초과 시 타임아웃 안내"));
    t.check(cut && elapsed < 6.0, QStringLiteral("터미널실행: 제한초에 실제로 끊긴다(경과 ") +
                                      QString::number(elapsed, 'f', 1) + QStringLiteral("s)"));
    t.check(터미널동기실행(home, QStringLiteral("echo 루모라 && pwd"), 10)
                .first.contains(QStringLiteral("루모라")),
            QStringLiteral("터미널실행: 복합 명령(&&) 실행"));

    const QString token =
        QStringLiteral("sleep 3") + QString::number(QRandomGenerator::global()->bounded(1000, 10000));
    // Nothing left proves something only when the group ran until the limit ended it.
    const bool groupRan =
        터미널동기실행(
            home, QStringLiteral("sh -c '") + token + QStringLiteral(" & ") + token + QStringLiteral("'"), 2)
            .first.contains(QStringLiteral("타임아웃"));
    pause(400);
    // pgrep answers 1 for "none"; a pgrep that could not look (not started, killed, any other status)
    // proves nothing and must not read as zero left.
    QProcess pgrep;
    pgrep.setStandardErrorFile(QProcess::nullDevice());
    pgrep.start(QStringLiteral("/usr/bin/pgrep"), {QStringLiteral("-f"), token});
    const bool ran = pgrep.waitForFinished(10000) && pgrep.exitStatus() == QProcess::NormalExit;
    const int status = ran ? pgrep.exitCode() : -1;
    const QStringList found =
        QString::fromUtf8(pgrep.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QString left = !groupRan     ? QStringLiteral("?")
                         : status == 1 ? QStringLiteral("0")
                         : status == 0 ? QString::number(found.size())
                                       : QStringLiteral("?");
    t.check(groupRan && status == 1,
            QStringLiteral("터미널실행: 타임아웃 시 손자 프로세스까지 그룹 종료(pgrep 잔존 ") + left +
                QStringLiteral("건)"));

    const QByteArray old =
        R"([{"id":"TOld","text":"x","r":1,"g":1,"b":1,"a":1,"displayUUID":"main","offsetX":0,"offsetY":0,"width":240,"height":200}])";
    const NoteCodec::DecodedNotes decodedOld = NoteCodec::decodeNotes(old);
    t.check(decodedOld.ok && decodedOld.notes.size() == 1,
            QStringLiteral("터미널지속: 터미널 필드 없는 구버전 JSON 디코드 성공"));
    t.check(decodedOld.ok && !decodedOld.notes.isEmpty() && !decodedOld.notes.first().terminalActive &&
                !decodedOld.notes.first().terminalCWD,
            QStringLiteral("터미널지속: 구버전 데이터 → terminalActive/CWD nil(비활성·홈 기본값)"));
    NoteData term;
    term.id = QStringLiteral("TTerm");
    term.r = term.g = term.b = term.a = 1;
    term.displayUUID = QStringLiteral("main");
    term.width = 240;
    term.height = 200;
    term.fontSize = 14;
    term.links = QStringList();
    term.terminalActive = true;
    term.terminalCWD = QStringLiteral("/tmp");
    const NoteCodec::Encoded encoded = NoteCodec::encodeNotes({term});
    const NoteCodec::DecodedNotes back =
        encoded.ok ? NoteCodec::decodeNotes(encoded.json) : NoteCodec::DecodedNotes{};
    t.check(back.ok && !back.notes.isEmpty() && back.notes.first().terminalActive == true &&
                back.notes.first().terminalCWD == QStringLiteral("/tmp"),
            QStringLiteral("터미널지속: 저장→재로드 시 모드/cwd 복원"));
}

void selfTestChatToggle(SelfTest& t) {
    t.check(chatToggleTransition(false), QStringLiteral("채팅토글: 꺼짐→켜짐"));
    t.check(!chatToggleTransition(true), QStringLiteral("채팅토글: 켜짐→꺼짐"));
    bool state = true;
    bool evenBack = true, oddFlipped = true;
    for (int n = 1; n <= 5; ++n) {
        state = chatToggleTransition(state);
        if (n % 2 == 0 && state != true) evenBack = false;
        if (n % 2 == 1 && state != false) oddFlipped = false;
    }
    t.check(evenBack && oddFlipped,
            QStringLiteral("채팅토글: 켜짐→꺼짐→켜짐 왕복(2회 토글=원상태 아님, 홀수회 반전 확인)"));
}
