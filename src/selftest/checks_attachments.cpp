#include "selftest/checks_attachments.h"

#include "app/app_delegate.h"
#include "core/lumora_config.h"
#include "core/memo_token.h"
#include "core/palette.h"
#include "net/lumora_cloud_api.h"
#include "notes/attachment_rules.h"
#include "notes/note_look.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "notes/window_geometry.h"
#include "selftest/self_test.h"

#include <cmath>

void selfTestGroup11(SelfTest& t) {
    t.check(stickerShareURL(QStringLiteral("kxv482PQD")) ==
                LumoraConfig::cloudPublicBase() + QStringLiteral("/api/share?t=kxv482PQD"),
            QStringLiteral("첨부: share URL 조립"));
    t.check(sanitizedBlobOwner(QStringLiteral("kps.owner!@#")) == QStringLiteral("kps_owner___"),
            QStringLiteral("첨부: owner sanitize 특수문자 치환"));
    t.check(sanitizedBlobOwner(std::nullopt) == QStringLiteral("anon"),
            QStringLiteral("첨부: owner nil→anon 폴백"));
    t.check(sanitizedBlobOwner(QString()) == QStringLiteral("anon"),
            QStringLiteral("첨부: owner 빈문자열→anon 폴백"));
}

void selfTestGroup13(SelfTest& t) {
    NoteInit init;
    init.id = QStringLiteral("TBorder");
    init.fields.color = PALETTE[0].color;
    init.frame = {120, 120, 240, 200};
    init.text = QStringLiteral("보더");
    init.fields.fontSize = 14;
    init.app = t.app();
    // A real note window, never shown, left open until the process ends.
    StickyController* note = new StickyController(init);
    t.check(note->window->borderWidth == 1.0, QStringLiteral("보더: 기본 굵기 1.0"));
    const Rgba border = note->window->borderColor;
    const Rgba expected = darkened(note->fields.color);
    t.check(std::abs(border.r - expected.r) < 0.01 && std::abs(border.g - expected.g) < 0.01 &&
                std::abs(border.b - expected.b) < 0.01,
            QStringLiteral("보더색: 헤더색(진한 변주)과 일치"));
    const Rgba first = PALETTE[0].color;
    const Rgba blended = darkened(first);
    t.check(blended.r <= first.r && blended.b <= first.b,
            QStringLiteral("보더색: 밝은 색도 진한 변주는 원색보다 어두움(가시성)"));
}

void selfTestGroup18(SelfTest& t) {
    t.check(isSupportedAttachment(1024 * 1024, false), QStringLiteral("첨부: 정상크기 통과"));
    t.check(!isSupportedAttachment(attachmentSizeLimit + 1, false), QStringLiteral("첨부: 64MB 초과 차단"));
    t.check(!isSupportedAttachment(4096, true), QStringLiteral("첨부: 디렉토리 차단"));
    t.check(pasteboardHasAttachable(1, false), QStringLiteral("붙여넣기: 파일URL 있으면 첨부가능"));
    t.check(pasteboardHasAttachable(0, true), QStringLiteral("붙여넣기: 이미지데이터 있으면 첨부가능"));
    t.check(!pasteboardHasAttachable(0, false), QStringLiteral("붙여넣기: 둘다 없으면 불가"));
    const double now = nowSeconds();
    const QString expired = QStringLiteral("selftest.%1.sig").arg(qint64(now) - 60);
    t.check(!shouldAttemptTokenRefresh(expired, now),
            QStringLiteral("토큰복구: 비번 미저장이라 자동재시도는 항상 불가(정직)"));
    t.check(!shouldAttemptTokenRefresh(std::nullopt, now), QStringLiteral("토큰복구: 토큰 nil도 항상 불가"));
}

void selfTestGroup21(SelfTest& t) {
    const auto count = qsizetype(PALETTE.size());
    t.check(isValidPaletteIndex(0, count), QStringLiteral("팔레트 인덱스: 0=유효"));
    t.check(isValidPaletteIndex(8, count), QStringLiteral("팔레트 인덱스: 8(9번째)=유효"));
    t.check(!isValidPaletteIndex(-1, count), QStringLiteral("팔레트 인덱스: 음수=무효"));
    t.check(!isValidPaletteIndex(count, count), QStringLiteral("팔레트 인덱스: count와 같음=범위밖 무효"));
    t.check(!isValidPaletteIndex(999, count), QStringLiteral("팔레트 인덱스: 큰 범위밖=무효"));
}
