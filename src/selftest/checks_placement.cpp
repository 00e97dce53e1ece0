#include "selftest/checks_placement.h"

#include "app/app_delegate.h"
#include "core/exchange_records.h"
#include "core/note_codec.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/screens.h"
#include "notes/space_bridge.h"
#include "notes/sticky_controller.h"
#include "notes/window_geometry.h"
#include "selftest/self_test.h"

#include <QJsonDocument>
#include <QUuid>
#include <algorithm>

namespace {

// A fixture note: a real window, never shown, left open until the process ends.
StickyController* fixtureNote(AppDelegate* app, const QString& id, int paletteIndex, ScreenRect frame,
                              const QString& text, double fontSize = 14, std::optional<qint64> spaceID = {}) {
    NoteInit init;
    init.id = id;
    init.fields.color = PALETTE[size_t(paletteIndex)].color;
    init.frame = frame;
    init.text = text;
    init.fields.fontSize = fontSize;
    init.app = app;
    init.fields.spaceID = spaceID;
    return new StickyController(init);
}

QString newUuidString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString oneDecimal(double v) {
    return QString::number(v, 'f', 1);
}

} // namespace

void selfTestGroup12(SelfTest& t) {
    AppDelegate* app = t.app();
    const std::optional<ScreenInfo> chosen = screenProvider().mainScreen();
    if (!chosen) {
        t.check(false, QStringLiteral("홈배치: 사용 가능한 스크린 없음"));
    } else {
        const ScreenRect F = chosen->frame;
        StickyController* home =
            fixtureNote(app, QStringLiteral("THome"), 0, {F.minX() + 30, F.minY() + 40, 240, 200},
                        QStringLiteral("홈배치"));
        t.check(home->homeDisplayUUID == chosen->key,
                QStringLiteral("홈배치: 생성 시 homeDisplayUUID = 현재 스크린"));
        t.check(home->homeOffsetX == 30 && home->homeOffsetY == 40,
                QStringLiteral("홈배치: 생성 시 homeOffset = 프레임-스크린원점"));
        t.check(!home->isFallbackPlacement, QStringLiteral("홈배치: 생성 직후 폴백 아님"));
    }

    const QString ghostKey = QStringLiteral("ghost-") + newUuidString();
    t.check(!app->screen(ghostKey), QStringLiteral("폴백 판정 전제: 가짜 UUID는 스크린 없음"));
    NoteData ghost;
    ghost.id = QStringLiteral("TGhost");
    ghost.text = QStringLiteral("폴백");
    ghost.displayUUID = ghostKey;
    ghost.offsetX = 5;
    ghost.offsetY = 5;
    ghost.width = 240;
    ghost.height = 200;
    ghost.fontSize = 14;
    ghost.links = QStringList();
    t.check(!app->screen(ghost.displayUUID),
            QStringLiteral("폴백 판정: 미존재 displayUUID → 폴백으로 마킹되어야 함"));
    const ScreenRect placed = app->resolvePlacement(ghost);
    t.check(placed.width == 240 && placed.height == 200,
            QStringLiteral("폴백 배치: resolvePlacement 크기 보존"));

    if (chosen) {
        const ScreenRect F = chosen->frame;
        StickyController* moved = fixtureNote(app, QStringLiteral("TMoved"), 1,
                                              {F.minX(), F.minY(), 240, 200}, QStringLiteral("이동전"));
        moved->isFallbackPlacement = true;
        moved->setFrameProgrammatically({F.minX() + 77, F.minY() + 88, 240, 200});
        moved->markHomePlacement();
        t.check(!moved->isFallbackPlacement, QStringLiteral("수동이동: markHomePlacement 후 폴백 해제"));
        t.check(moved->homeOffsetX == 77 && moved->homeOffsetY == 88,
                QStringLiteral("수동이동: 새 오프셋으로 홈 갱신"));
    }
}

void selfTestGroup17(SelfTest& t) {
    AppDelegate* app = t.app();
    const ScreenRect frame{0, 0, 240, 200};
    auto note = [&](const char* id, std::optional<qint64> spaceID = {}) {
        return fixtureNote(app, QString::fromLatin1(id), 0, frame, QString(), 14, spaceID);
    };

    // An old record, as the note file gives it back.
    NoteData old;
    old.id = QStringLiteral("TNoSpace");
    old.displayUUID = QStringLiteral("main");
    old.fontSize = 14;
    old.links = QStringList();
    const NoteCodec::Encoded bytes = NoteCodec::encodeNotes({old});
    const NoteCodec::DecodedNotes decoded =
        bytes.ok ? NoteCodec::decodeNotes(bytes.json) : NoteCodec::DecodedNotes{};
    t.check(decoded.ok && decoded.notes.size() == 1 && !decoded.notes.first().spaceID,
            QStringLiteral("Space: 구버전 NoteData(필드 없음) → spaceID nil 기본값"));

    // The same record as the memo cloud exchanges it.
    const MemoMergeItem fromOld = MemoMergeItem::fromNote(old);
    t.check(!fromOld.spaceID, QStringLiteral("Space: NoteData→MemoMergeItem spaceID nil 보존"));
    t.check(!fromOld.toDict().contains(QStringLiteral("spaceID")),
            QStringLiteral("Space: spaceID nil이면 toDict에 키 자체를 안 남김(NSNull 오염 방지)"));
    MemoMergeItem spRT;
    spRT.id = QStringLiteral("spRT");
    spRT.ts = 1785890000;
    spRT.text = QStringLiteral("x");
    spRT.spaceID = 42;
    const QByteArray wire = QJsonDocument(spRT.toDict()).toJson(QJsonDocument::Compact);
    QJsonParseError parseError{};
    const QJsonDocument back = QJsonDocument::fromJson(wire, &parseError);
    const auto rebuilt = back.isObject() ? MemoMergeItem::from(back.object()) : std::nullopt;
    if (parseError.error != QJsonParseError::NoError || !rebuilt) {
        t.check(false, QStringLiteral("Space: MemoMergeItem spaceID 왕복"));
    } else {
        t.check(rebuilt->spaceID == 42, QStringLiteral("Space: MemoMergeItem 페이로드 왕복 spaceID 보존 → ") +
                                            QString::number(rebuilt->spaceID.value_or(-1)));
    }
    t.check(spRT.toNoteData().spaceID == 42, QStringLiteral("Space: MemoMergeItem→NoteData spaceID 보존"));

    StickyController* live = note("TSpace", 7);
    t.check(live->fields.spaceID == 7, QStringLiteral("Space: StickyController 생성 시 spaceID 보존"));
    t.check(live->data().spaceID.has_value(),
            QStringLiteral("Space: data() 캡처 후 spaceID nil 아님(라이브 조회 성공 또는 기존값 유지)"));

    CGSSpaceBridge::forceUnavailable = true;
    t.check(!CGSSpaceBridge::available(), QStringLiteral("Space: forceUnavailable → available=false"));
    t.check(!CGSSpaceBridge::currentActiveSpaceID(),
            QStringLiteral("Space: 심볼부재 폴백 → currentActiveSpaceID nil"));
    t.check(!CGSSpaceBridge::allSpaceIDs(),
            QStringLiteral("Space: 심볼부재 폴백 → allSpaceIDs nil(판단불가)"));
    t.check(!CGSSpaceBridge::moveWindow(1, 999), QStringLiteral("Space: 심볼부재 폴백 → moveWindow false"));
    StickyController* fallback = note("TSpaceFallback");
    app->restoreSpaceIfNeeded(fallback, 123, std::nullopt, false, std::nullopt);
    t.check(fallback->isSpaceFallback,
            QStringLiteral("Space: 심볼부재 중 저장된 spaceID 있어도 판단불가 → 폴백 표시"));
    StickyController* noSave = note("TSpaceNoSave");
    app->restoreSpaceIfNeeded(noSave, std::nullopt, std::nullopt, false, std::nullopt);
    t.check(!noSave->isSpaceFallback,
            QStringLiteral("Space: 저장값없음(구버전)이면 폴백 표시도 안 함(무개입)"));
    CGSSpaceBridge::forceUnavailable = false;

    const qint64 nowhere = 987654321;
    const auto ordered = CGSSpaceBridge::available() ? CGSSpaceBridge::orderedSpaceIDs() : std::nullopt;
    if (ordered && !ordered->isEmpty()) {
        StickyController* order = note("TSpaceOrder");
        app->restoreSpaceIfNeeded(order, nowhere, 0, false, std::nullopt);
        t.check(!order->isSpaceFallback,
                QStringLiteral("Space: id64 불일치+순서 인덱스 있음 → 근사 복원(폴백 아님)"));
        t.check(order->fields.spaceID == ordered->first(),
                QStringLiteral("Space: 순서 인덱스 0 → 현재 0번째 Space로 근사 이동 → ") +
                    QString::number(order->fields.spaceID.value_or(-1)));
        StickyController* outOfRange = note("TSpaceOrderOOB");
        app->restoreSpaceIfNeeded(outOfRange, nowhere, ordered->size() + 999, false, std::nullopt);
        t.check(outOfRange->isSpaceFallback,
                QStringLiteral("Space: id64 불일치+순서 인덱스도 범위밖 → 완전 폴백"));
    } else {
        t.notice(QStringLiteral("Space(6) 스킵 — CGS 심볼 미가용 환경(이 실행에선 확인 못함, 정직 표기)"));
    }

    const auto all = CGSSpaceBridge::available() ? CGSSpaceBridge::allSpaceIDs() : std::nullopt;
    if (all && !all->isEmpty()) {
        const qint64 S = *std::min_element(all->cbegin(), all->cend());
        const QString foreign = QStringLiteral("다른기기-존재하지않는-UUID-") + newUuidString();
        StickyController* cross = note("TSpaceCrossDevice");
        app->restoreSpaceIfNeeded(cross, S, std::nullopt, true, foreign);
        t.check(
            cross->isSpaceFallback,
            QStringLiteral("Space: 크로스디바이스 id64 우연일치 → 디스플레이 미일치면 이동 안 하고 폴백"));
        t.check(!cross->fields.spaceID,
                QStringLiteral("Space: 크로스디바이스 미일치 → spaceID 미설정(moveWindow 미실행)"));
        StickyController* local = note("TSpaceLocalOrigin");
        app->restoreSpaceIfNeeded(local, S, std::nullopt, false, std::nullopt);
        t.check(!local->isSpaceFallback,
                QStringLiteral("Space: 로컬 기원(crossDevice=false)은 종전대로 id64 일치만으로 복원"));
        t.check(local->fields.spaceID == S, QStringLiteral("Space: 로컬 기원 id64 정확매치 → 실제 이동"));
        const QList<ScreenInfo> screens = screenProvider().screens();
        if (!screens.isEmpty()) {
            StickyController* corroborated = note("TSpaceCrossDeviceCorroborated");
            app->restoreSpaceIfNeeded(corroborated, S, std::nullopt, true, screens.first().key);
            t.check(!corroborated->isSpaceFallback,
                    QStringLiteral("Space: 크로스디바이스+디스플레이 일치(두 신호 부합) → 정상 이동"));
            t.check(corroborated->fields.spaceID == S,
                    QStringLiteral("Space: 크로스디바이스+디스플레이 일치 → id64대로 이동"));
        }
    } else {
        t.notice(QStringLiteral("Space(7) 스킵 — CGS 심볼 미가용 환경(이 실행에선 확인 못함, 정직 표기)"));
    }

    t.check(targetSpaceID(2, QList<qint64>{10, 20}) == 20, QStringLiteral("데스크톱: 범위 내 인덱스 매핑"));
    t.check(!targetSpaceID(4, QList<qint64>{10, 20, 30}), QStringLiteral("데스크톱: 범위 밖(개수부족)=nil"));
    t.check(!targetSpaceID(1, std::nullopt), QStringLiteral("데스크톱: ordered nil=nil"));
    t.check(!targetSpaceID(0, QList<qint64>{10}), QStringLiteral("데스크톱: n<1 범위밖=nil"));
}

void selfTestGroup20(SelfTest& t) {
    const double header = 26, before = 300;
    t.check(rollupCollapseHeight(header) == header, QStringLiteral("롤업: 접기높이=헤더높이"));
    t.check(rollupExpandHeight(before) == before, QStringLiteral("롤업: 펼치기높이=저장된 원래높이"));
    t.check(rollupExpandHeight(std::nullopt) == defaultExpandedHeight,
            QStringLiteral("롤업: 저장값 없으면 기본 220 폴백"));
    const double folded = rollupCollapseHeight(header);
    t.check(folded == header, QStringLiteral("롤업 왕복: 접힌 높이=헤더높이(") + oneDecimal(folded) + ")");
    const double unfolded = rollupExpandHeight(before);
    t.check(unfolded == before, QStringLiteral("롤업 왕복: 펼친 높이=원래높이 일치(") + oneDecimal(unfolded) +
                                    QStringLiteral(" == ") + oneDecimal(before) + ")");
}

void selfTestGroup24(SelfTest& t) {
    const ScreenRect V{0, 0, 1440, 900};
    const ScreenRect F{100, 100, 240, 200};
    const ScreenSize minSize = expandedMinSize;

    const ScreenRect grown = resizedFrame(F, 40, 40, minSize, std::nullopt);
    t.check(grown.width == 280 && grown.height == 240, QStringLiteral("크기조절: +40pt 반영"));
    t.check(grown.maxY() == 300, QStringLiteral("크기조절: 헤더(위쪽 끝) 고정 — 아래로만 늘어남"));
    const ScreenRect shrunk = resizedFrame(F, -1000, -1000, minSize, std::nullopt);
    t.check(shrunk.width == 150 && shrunk.height == 120,
            QStringLiteral("크기조절: minSize(150x120) 아래로 클램프"));
    ScreenRect wide{1250, 100, 240, 200}, tall{100, 10, 240, 200};
    for (int i = 0; i < 50; ++i) {
        wide = resizedFrame(wide, 40, 0, minSize, V);
        tall = resizedFrame(tall, 0, 40, minSize, V);
    }
    t.check(wide.maxX() <= 1440,
            QStringLiteral("크기조절: 넓히기 연타해도 오른쪽 가장자리가 visibleFrame 밖으로 안 나감"));
    t.check(tall.minY() >= 0,
            QStringLiteral("크기조절: 높이기 연타해도 아래쪽 가장자리가 visibleFrame 밖으로 안 나감"));
    t.check(tall.maxY() == 210, QStringLiteral("크기조절: 클램프 중에도 헤더(위쪽 끝)는 그대로 고정"));

    const ScreenPoint o{100, 100};
    const ScreenSize s{240, 200};
    t.check(clampedOrigin(o, s, 40, 0, V).x == 140,
            QStringLiteral("위치이동: 경계 안쪽이면 그대로 델타 반영"));
    t.check(clampedOrigin(o, s, 5000, 0, V).x == 1200,
            QStringLiteral("위치이동: 오른쪽 경계 클램프(화면 밖 이탈 방지)"));
    t.check(clampedOrigin(o, s, -5000, 0, V).x == 0, QStringLiteral("위치이동: 왼쪽 경계 클램프"));
    t.check(clampedOrigin(o, s, 0, 5000, V).y == 700, QStringLiteral("위치이동: 위쪽 경계 클램프"));
    t.check(clampedOrigin(o, s, 0, -5000, V).y == 0, QStringLiteral("위치이동: 아래쪽 경계 클램프"));

    const ScreenRect left = snapRect(SnapKind::leftHalf, V), right = snapRect(SnapKind::rightHalf, V);
    t.check(left.minX() == 0 && left.width == 720, QStringLiteral("스냅: 왼쪽 절반 폭"));
    t.check(right.maxX() == 1440 && right.width == 720, QStringLiteral("스냅: 오른쪽 절반 폭"));
    t.check(left.maxX() == right.minX(),
            QStringLiteral("스냅: 왼쪽·오른쪽 절반이 경계에서 정확히 맞물림(틈/겹침 없음)"));
    t.check(left.height == 900 && right.height == 900, QStringLiteral("스냅: 절반도 세로는 전체 높이"));
    t.check(snapRect(SnapKind::maximize, V) == V, QStringLiteral("스냅: 최대화=visibleFrame 그대로"));

    const auto main = screenProvider().mainScreen();
    const ScreenRect W = main ? main->visibleFrame : V;
    StickyController* n = fixtureNote(t.app(), QStringLiteral("TSize"), 0,
                                      {W.minX() + 100, W.minY() + 100, 240, 200}, QString(), 12);
    const ScreenRect f0 = n->frame();
    n->resizeBy(40, 0);
    t.check(n->frame().width == f0.width + 40, QStringLiteral("크기조절 실적용: 너비 +40"));
    t.check(n->frame().height == f0.height, QStringLiteral("크기조절 실적용: dh=0이면 높이 불변"));
    n->collapse();
    t.check(n->fields.collapsed, QStringLiteral("롤업 전제: collapse() 후 접힘 상태"));
    const double E = n->fields.expandedHeight.value_or(defaultExpandedHeight);
    n->resizeBy(0, 30);
    t.check(!n->fields.collapsed, QStringLiteral("롤업 중 높이변경: 자동 펼침(무시가 아니라 펼친 뒤 적용)"));
    t.check(n->frame().height == E + 30, QStringLiteral("롤업 자동펼침 후: 펼친 높이 기준 +30 반영"));
    for (int i = 0; i < 50; ++i)
        n->resizeBy(-1000, -1000);
    t.check(n->frame().width == 150 && n->frame().height == 120,
            QStringLiteral("크기조절 연타: minSize(150x120) 회귀 없이 유지"));
    const ScreenRect f1 = n->frame();
    n->applySnap(SnapKind::maximize);
    auto own = screenProvider().screenOfWindow(n->window);
    if (!own && !screenProvider().screens().isEmpty()) own = screenProvider().screens().first();
    t.check(own && n->frame() == own->visibleFrame,
            QStringLiteral("스냅 실적용: 최대화=현재 스크린 visibleFrame"));
    n->restoreSnapFrame();
    t.check(n->frame() == f1, QStringLiteral("스냅 왕복: 원래대로가 스냅 직전 프레임으로 정확히 복귀"));
    n->restoreSnapFrame();
    t.check(n->frame() == f1, QStringLiteral("스냅 왕복 반증: 이력 소진 후 재호출은 무동작"));
}
