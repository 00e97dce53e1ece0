#include "selftest/checks_network.h"

#include "core/exchange_records.h"
#include "core/lumora_config.h"
#include "net/net_retry.h"
#include "selftest/self_test.h"

#include <QJsonDocument>

void selfTestGroup3(SelfTest& t) {
    MemoMergeItem item;
    item.id = QStringLiteral("roundtrip1");
    item.ts = 1785890000;
    item.text = QStringLiteral("제목\n본문 \"인용\" 줄바꿈\n한글 테스트 🍀");
    item.r = 1.0, item.g = 0.96, item.b = 0.62, item.a = 1.0;
    item.offsetX = 10, item.offsetY = 20;
    item.width = 240, item.height = 220;
    item.fontSize = 14;
    item.links = {QStringLiteral("x"), QStringLiteral("y")};
    item.displayUUID = QStringLiteral("main");

    const QByteArray wire = QJsonDocument(item.toDict()).toJson(QJsonDocument::Compact);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(wire, &err);
    const auto back = err.error == QJsonParseError::NoError && doc.isObject()
                          ? MemoMergeItem::from(doc.object())
                          : std::nullopt;
    if (wire.isEmpty() || !back) {
        t.check(false, QStringLiteral("merge 페이로드 왕복"));
        return;
    }
    t.check(back->text == item.text,
            QStringLiteral("merge 페이로드 왕복(한글/개행/따옴표): '") + back->text + "'");
    t.check(back->id == QLatin1String("roundtrip1") && back->ts == 1785890000.0,
            QStringLiteral("merge 페이로드 왕복 id/ts"));
    t.check(back->links == QStringList{QStringLiteral("x"), QStringLiteral("y")},
            QStringLiteral("merge 페이로드 왕복 links"));
}

void selfTestGroup30(SelfTest& t) {
    // An explicit override is the user's choice, whatever it says; the built-in default must be HTTPS.
    const bool ok = LumoraConfig::memoBase().startsWith(QLatin1String("https://")) ||
                    qEnvironmentVariableIsSet("LUMORA_MEMO_BASE");
    t.check(ok, QStringLiteral("배포기본값: 메모 서버 = 공개 HTTPS(127.0.0.1 하드코딩 금지)"));
}

void selfTestGroup31(SelfTest& t) {
    using namespace NetRetry;
    t.check(congested(429) && congested(502) && congested(503) && congested(504),
            QStringLiteral("혼잡판정: 429·502·503·504 = 혼잡"));
    t.check(!congested(200) && !congested(401) && !congested(404),
            QStringLiteral(
                "혼잡판정 반증: 200·401·404는 혼잡 아님(재시도 금지 — 비번 오류를 계속 재시도하면 안 된다)"));
    t.check(shouldRetry(503, 1) && shouldRetry(503, 2), QStringLiteral("재시도: 혼잡이면 2회까지 재시도"));
    t.check(!shouldRetry(503, 3), QStringLiteral("재시도 반증: 3회째는 포기하고 사용자에게 알림"));
    t.check(!shouldRetry(401, 1), QStringLiteral("재시도 반증: 인증 실패는 재시도 안 함"));
    const bool backOff = delay(1) >= 0.8 && delay(1) <= 1.2 && delay(2) >= 2.5 && delay(2) <= 2.9;
    t.check(backOff, QStringLiteral("백오프: 1회 0.8~1.2초 · 2회 2.5~2.9초(지터 포함)"));
}
