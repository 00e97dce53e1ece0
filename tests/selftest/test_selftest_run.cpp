// The built-in self-test as a user or CI runs it: the real program, its lines, its status, and what
// it leaves alone.
#include "support/fake_service_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    int status = -1;
    QStringList lines; // standard output
    QString errors;    // standard error
};

// A throw-away home with a note file, settings and a profile file the self-test must not touch.
class UserHome {
public:
    UserHome() {
        QDir(dir_.path()).mkpath("data/ZovidaRodode");
        QDir(dir_.path()).mkpath("config/ZovidaRodode");
        write(
            "data/ZovidaRodode/notes.json",
            R"([{"id":"U1","text":"사용자 메모","r":1,"g":1,"b":1,"a":1,"displayUUID":"main","offsetX":0,"offsetY":0,"width":240,"height":200}])");
        write("data/ZovidaRodode/프로필.psv", "1|1000|성향|0|질문|답\n");
        write("config/ZovidaRodode/ZovidaRodode.conf", "[General]\nlumora.sticker.onboarded=true\n");
    }
    QString path() const { return dir_.path(); }
    QMap<QString, QByteArray> digests() const {
        QMap<QString, QByteArray> out;
        for (const char* name : {"data/ZovidaRodode/notes.json", "data/ZovidaRodode/프로필.psv",
                                 "config/ZovidaRodode/ZovidaRodode.conf"}) {
            QFile f(dir_.filePath(QString::fromUtf8(name)));
            out[name] = f.open(QIODevice::ReadOnly)
                            ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                            : QByteArray("missing");
        }
        return out;
    }
    QStringList entries() const {
        QStringList all;
        for (const char* sub : {"data/ZovidaRodode", "config/ZovidaRodode"})
            all += QDir(dir_.filePath(sub)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        return all;
    }

private:
    void write(const char* name, const QByteArray& bytes) {
        QFile f(dir_.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir_;
};

ProgramRun run(const QString& program, const QStringList& args, const UserHome& home,
               const FakeServiceServer* server = nullptr, int timeoutMs = 240000) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    if (server)
        for (const char* svc :
             {"MEMO", "CLOUD", "FEED", "APP", "AI", "VESK", "IDP", "TR", "REMOTE", "VILLAGE"})
            env.insert(QStringLiteral("LUMORA_%1_BASE").arg(QLatin1String(svc)),
                       server->serviceBase(QString::fromLatin1(svc).toLower()));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    if (!r.lines.isEmpty() && r.lines.last().isEmpty()) r.lines.removeLast();
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString label(const QString& line) {
    return line.mid(5);
}
bool isCheckLine(const QString& line) {
    return line.startsWith("PASS ") || line.startsWith("FAIL ");
}

// The leading label words of each group, in run order (group 15 runs inside group 14).
const QList<QPair<int, QString>> leadingWords = {
    {1, "첫줄→제목"},
    {2, "owner 형식"},
    {3, "merge 페이로드 왕복"},
    {4, "토큰 만료판정"},
    {5, "금액"},
    {6, "JSON 파싱"},
    {7, "한글키 배열 파싱"},
    {8, "스티커body 왕복"},
    {9, "인박스 파싱"},
    {10, "2단계"},
    {11, "첨부"},
    {12, "홈배치"},
    {13, "보더"},
    {14, "채팅트리거"},
    {16, "터미널트리거"},
    {17, "Space"},
    {18, "첨부"},
    {19, "알림쓰로틀"},
    {20, "롤업"},
    {21, "팔레트 인덱스"},
    {21, "채팅토글"},
    {22, "프로필질문은행"},
    {23, "오늘의문구"},
    {24, "크기조절"},
    {25, "단축키 무충돌"},
    {26, "KCWriter"},
    {27, "이동판정"},
    {28, "원장판정"},
    {29, "가입규칙"},
    {30, "배포기본값"},
    {31, "혼잡판정"},
    {32, "버전비교"},
    {33, "신고 진단"},
};

// Each group's leading words come after the previous group's.
void expectGroupsInOrder(const QStringList& lines) {
    int at = -1;
    for (const auto& [group, words] : leadingWords) {
        int found = -1;
        for (int i = at + 1; i < lines.size() && found < 0; ++i)
            if (isCheckLine(lines[i]) && label(lines[i]).startsWith(words)) found = i;
        EXPECT_GE(found, 0) << "group " << group << " (" << words.toStdString()
                            << ") missing or out of order";
        if (found >= 0) at = found;
    }
}

} // namespace

// Offscreen, with every service pointed at a fake that must hear nothing and a home whose files must
// stay byte for byte: one line a check, groups in order, nothing repeated, all passing.
TEST(SelfTestRun, OffscreenRunsEveryGroupInOrderAndTouchesNothing) {
    FakeServiceServer server;
    UserHome home;
    const auto before = home.digests();
    const QStringList entriesBefore = home.entries();
    const ProgramRun r = run(ZR_APP_BINARY, {"--selftest"}, home, &server);
    ASSERT_EQ(r.status, 0) << r.lines.join('\n').toStdString() << r.errors.toStdString();
    ASSERT_FALSE(r.lines.isEmpty());
    EXPECT_EQ(r.lines.last(), "=== 셀프테스트 ALL PASS ===");

    QSet<QString> seen;
    bool inGroup3Label = false;
    for (int i = 0; i + 1 < r.lines.size(); ++i) {
        const QString& line = r.lines[i];
        if (isCheckLine(line)) {
            EXPECT_TRUE(line.startsWith("PASS ")) << line.toStdString();
            EXPECT_FALSE(seen.contains(label(line))) << "repeated: " << line.toStdString();
            seen.insert(label(line));
            inGroup3Label = label(line).startsWith("merge 페이로드 왕복");
        } else {
            // Group 3's label holds two line feeds; nothing else may print a line of its own.
            EXPECT_TRUE(inGroup3Label) << "not a check line: " << line.toStdString();
        }
    }

    expectGroupsInOrder(r.lines);
    // Group 15, where it runs, sits between these two chat-trigger checks of group 14.
    const int friendFilter = r.lines.indexOf(QRegularExpression("^PASS (초성문자열|친구필터).*"));
    if (friendFilter >= 0) {
        EXPECT_GT(friendFilter, r.lines.indexOf("PASS 채팅트리거: ◇ 접두는 오발동 방지 제외"));
        EXPECT_LT(friendFilter, r.lines.indexOf("PASS 채팅트리거: 접두만 같고 구분자 없으면 거부"));
    }

    // Offscreen there are no desktops: the Space parts say so in the system log, never among the checks.
    for (const char* part : {"Space(6)", "Space(7)"})
        EXPECT_TRUE(r.errors.contains(QString::fromUtf8(part) +
                                      " 스킵 — CGS 심볼 미가용 환경(이 실행에선 확인 못함, 정직 표기)"));

    EXPECT_TRUE(server.requests().isEmpty()) << server.requests().first().path.toStdString();
    EXPECT_EQ(home.digests(), before);
    EXPECT_EQ(home.entries(), entriesBefore);
}

// A failing check in an early group: every later line still prints, and the run ends as failed.
TEST(SelfTestRun, PlantedFailureInGroup2KeepsTheRunGoingAndFailsIt) {
    UserHome home;
    const ProgramRun planted = run(ZR_PLANTED_BINARY, {"--selftest"}, home);
    EXPECT_EQ(planted.status, 1);
    ASSERT_FALSE(planted.lines.isEmpty());
    EXPECT_EQ(planted.lines.last(), "=== 셀프테스트 실패 ===");
    const int plantedAt = planted.lines.indexOf("FAIL 심어둔 실패: 그룹 2 끝");
    ASSERT_GE(plantedAt, 0);
    EXPECT_TRUE(label(planted.lines.value(plantedAt + 1)).startsWith("merge 페이로드 왕복"));
    expectGroupsInOrder(planted.lines);
    EXPECT_EQ(planted.lines.filter(QRegularExpression("^FAIL ")).size(), 1);
}

// A tool a check leans on that cannot do its part (pgrep cannot look, zsh cannot start) never lets
// that check pass: a command that never ran proves neither a cut at the limit nor nothing left over.
TEST(SelfTestRun, ChecksWhoseToolCannotRunFail) {
    // Root makes a mount namespace directly, an ordinary user inside a user namespace of its own.
    QStringList unshare = {"-m", "--propagation", "private"};
    if (QProcess::execute("unshare", {"-m", "true"}) != 0) unshare = {"-rm", "--propagation", "private"};
    if (QProcess::execute("unshare", unshare + QStringList{"true"}) != 0)
        GTEST_SKIP() << "no mount namespace can be made here; .ci/run runs it again as root";
    const QString groupLeft = "FAIL 터미널실행: 타임아웃 시 손자 프로세스까지 그룹 종료(pgrep 잔존 ?건)";
    struct Case {
        const char* name;
        QString tool;       // replaced, for the run, by the stand-in
        QByteArray standIn; // empty: a file that cannot be run at all
        QStringList failed; // the start of each line that must fail
    } cases[] = {
        {"pgrep exits 127", "/usr/bin/pgrep", "#!/bin/sh\nexit 127\n", {groupLeft}},
        {"zsh cannot start",
         QFileInfo("/bin/zsh").canonicalFilePath(),
         "",
         {groupLeft, "FAIL 터미널실행: 제한초에 실제로 끊긴다",
          "FAIL 터미널실행: 제한 초과 시 타임아웃 안내"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.tool.isEmpty());
        UserHome home;
        QTemporaryDir dir;
        const QString stand = dir.filePath("stand-in");
        {
            QFile f(stand);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.standIn);
        }
        const QFile::Permissions read = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther;
        QFile::setPermissions(stand, c.standIn.isEmpty() ? read : read | QFile::ExeOwner | QFile::ExeOther);
        const QString script = QStringLiteral("mount --bind '%1' '%2' && exec '%3' --selftest")
                                   .arg(stand, c.tool, QStringLiteral(ZR_APP_BINARY));
        const ProgramRun r = run("unshare", unshare + QStringList{"sh", "-c", script}, home);
        EXPECT_EQ(r.status, 1) << r.errors.toStdString();
        for (const QString& line : c.failed)
            EXPECT_EQ(r.lines.filter(QRegularExpression("^" + QRegularExpression::escape(line))).size(), 1)
                << line.toStdString() << "\n"
                << r.lines.join('\n').toStdString();
        EXPECT_EQ(r.lines.value(r.lines.size() - 1), "=== 셀프테스트 실패 ===");
    }
}

// A picture that cannot be written is not announced; the reason goes to standard error.
TEST(SelfTestRun, DemonstrationWithAnUnwritablePathSaysWhyAndExitsZero) {
    UserHome home;
    const QString path = home.path() + "/없는폴더/데모.png";
    const ProgramRun r = run(ZR_APP_BINARY, {"--터미널데모", path}, home, nullptr, 60000);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.lines.join('\n').contains("스크린샷: ")) << r.lines.join('\n').toStdString();
    EXPECT_TRUE(r.errors.contains("스크린샷 실패: " + path)) << r.errors.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}
