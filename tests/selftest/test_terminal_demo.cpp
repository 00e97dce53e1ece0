#include "selftest/checks_modes.h"
#include "selftest/self_test.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The real program, offscreen: six typed lines, their output, the report and the picture.
TEST(TerminalDemo, RunsTypesAndPictures) {
    QTemporaryDir dir;
    const QString png = dir.filePath("데모.png");
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    app.setProcessEnvironment(env);
    app.start(ZR_APP_BINARY, {"--터미널데모", png});
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    const QString out = QString::fromUtf8(app.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith("=== 노트 본문 ===\n터미널\n◇ 터미널 모드")) << out.toStdString();
    EXPECT_TRUE(out.contains("echo 루모라 && pwd\n◇ 루모라\n"));
    EXPECT_TRUE(out.contains("pwd\n◇ /tmp\n"));
    EXPECT_TRUE(out.contains("sudo whoami\n◇ sudo: 대화형·전체화면 명령은"));
    EXPECT_TRUE(out.contains("sleep 30\n◇ (10초 타임아웃 — 중단됨)\n"));
    const QRegularExpressionMatch report =
        QRegularExpression("=== cwd=/tmp · 제목=\\$ 터미널 · sleep30 경과=([0-9.]+)s ===").match(out);
    ASSERT_TRUE(report.hasMatch()) << out.toStdString();
    const double elapsed = report.captured(1).toDouble();
    EXPECT_GE(elapsed, 10.0);
    EXPECT_LT(elapsed, 25.0); // cut by the limit, not left to end by itself
    EXPECT_TRUE(out.endsWith("스크린샷: " + png + "\n"));

    QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    const double ratio = picture.width() / 420.0;
    EXPECT_GE(ratio, 1.0);
    EXPECT_EQ(picture.size(), QSize(420, 460) * ratio);
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 2); // paper, header and text, not one flat colour
}

// The chat lines of the self-test, in the order the runner prints them, all passing.
TEST(SelfTestModeGroups, ChatGroupAndToggle) {
    SelfTest t(nullptr);
    testing::internal::CaptureStdout();
    selfTestGroup14(t);
    selfTestChatToggle(t);
    const QStringList lines =
        QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(t.allPass());
    EXPECT_EQ(lines.size(), 24 + 7 + 3);
    EXPECT_EQ(lines.first(), "PASS 채팅트리거: 콤마 접두 인식");
    // The friend filter's seven checks run in the middle of the chat group.
    ASSERT_GE(lines.size(), 12);
    EXPECT_EQ(lines[3], "PASS 채팅트리거: ◇ 접두는 오발동 방지 제외");
    EXPECT_EQ(lines[4], "PASS 초성문자열: 한글 초성 추출");
    EXPECT_EQ(lines[10], "PASS 친구필터: 부분일치 점수1(접두보다 뒤)");
    EXPECT_EQ(lines[11], "PASS 채팅트리거: 접두만 같고 구분자 없으면 거부");
    EXPECT_EQ(lines.last(), "PASS 채팅토글: 켜짐→꺼짐→켜짐 왕복(2회 토글=원상태 아님, 홀수회 반전 확인)");
}
