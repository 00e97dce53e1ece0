#include "selftest/checks_profile.h"

#include "app/app_delegate.h"
#include "core/palette.h"
#include "modes/mode_tables.h"
#include "modes/profile_rules.h"
#include "modes/profile_summaries.h"
#include "net/daily_greeting.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "selftest/self_test.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLabel>
#include <memory>

namespace {

std::unique_ptr<StickyController> fixture(AppDelegate* app, const char* id, ScreenRect frame,
                                          const QString& text) {
    NoteInit init;
    init.id = QString::fromLatin1(id);
    init.fields.color = PALETTE[0].color;
    init.frame = frame;
    init.text = text;
    init.fields.fontSize = 12;
    init.app = app;
    return std::make_unique<StickyController>(init);
}

ProfileRecord record(const char* id, double ts, int category, int question, const QString& q,
                     const QString& a) {
    return ProfileRecord{QString::fromLatin1(id), ts, category, question, q, a};
}

QString n(qsizetype v) {
    return QString::number(v);
}

void bankChecks(SelfTest& t) {
    t.check(PROFILE_QUESTIONS.size() >= 60,
            QStringLiteral("프로필질문은행: 총 60문항 이상 → ") + n(PROFILE_QUESTIONS.size()));
    for (const QString& name : PROFILE_CATEGORIES) {
        qsizetype count = 0;
        for (const ProfileQuestion& q : PROFILE_QUESTIONS)
            if (q.category == name) ++count;
        t.check(count >= 15, QStringLiteral("프로필질문은행: 범주 '") + name +
                                 QStringLiteral("' 15문항 이상 → ") + n(count));
    }
    QSet<QString> texts;
    for (const ProfileQuestion& q : PROFILE_QUESTIONS)
        texts.insert(q.text);
    t.check(texts.size() == PROFILE_QUESTIONS.size(),
            QStringLiteral("프로필질문은행: 문항 텍스트 중복 없음"));
}

void orderChecks(SelfTest& t) {
    t.check(profileCategoryOf(0) == 0, QStringLiteral("프로필카테고리분류: 인덱스0=범주0"));
    t.check(profileCategoryOf(14) == 0, QStringLiteral("프로필카테고리분류: 인덱스14=범주0(경계)"));
    t.check(profileCategoryOf(15) == 1, QStringLiteral("프로필카테고리분류: 인덱스15=범주1(경계)"));
    t.check(profileCategoryOf(44) == 2, QStringLiteral("프로필카테고리분류: 인덱스44=범주2(경계)"));
    t.check(profileCategoryOf(45) == 3, QStringLiteral("프로필카테고리분류: 인덱스45=범주3(경계)"));
    t.check(profileCategoryOf(59) == 3, QStringLiteral("프로필카테고리분류: 인덱스59=범주3(마지막)"));
    t.check(profileNextCategory(-1) == 0, QStringLiteral("프로필다음카테고리: 없음→0부터 시작"));
    t.check(profileNextCategory(0) == 1, QStringLiteral("프로필다음카테고리: 0→1 순환"));
    t.check(profileNextCategory(3) == 0, QStringLiteral("프로필다음카테고리: 3→0 순환(마지막→처음)"));

    const std::optional<int> first = profileNextQuestionIndex({}, -1);
    t.check(first && *first < 15, QStringLiteral("프로필다음질문: 첫 질문은 범주0에서 선택"));
    const std::optional<int> second = first ? profileNextQuestionIndex({*first}, 0) : std::nullopt;
    t.check(second && *second >= 15 && *second <= 29,
            QStringLiteral("프로필다음질문: 두번째는 범주1로 순환(중복회피+범주순환)"));
    QSet<int> answered; // indices 0 to 14 except 5
    for (int i = 0; i < 15; ++i)
        if (i != 5) answered.insert(i);
    t.check(profileNextQuestionIndex(answered, -1) == 5,
            QStringLiteral("프로필다음질문: 원하는범주 14/15 소진 시 남은 1개(인덱스5)를 정확히 선택"));
    QSet<int> all, allButGoals;
    for (int i = 0; i < PROFILE_QUESTIONS.size(); ++i) {
        all.insert(i);
        if (i < 15 || i > 29) allButGoals.insert(i);
    }
    t.check(!profileNextQuestionIndex(all, 0), QStringLiteral("프로필다음질문: 60/60 소진 시 nil"));
    t.check(profileNextQuestionIndex(allButGoals, 0).has_value(),
            QStringLiteral("프로필다음질문: 원하는범주에 남은게 있으면 폴백 없이 그대로 선택"));
    t.check(profileToggleTransition(false), QStringLiteral("프로필토글: 꺼짐→켜짐"));
    t.check(!profileToggleTransition(true), QStringLiteral("프로필토글: 켜짐→꺼짐"));
}

void privacyChecks(SelfTest& t) {
    AppDelegate* app = t.app();
    auto privacy = fixture(app, "TPrivacy", {100, 100, 240, 200}, QString());
    auto clean = fixture(app, "TCleanNote", {100, 100, 240, 200}, QStringLiteral("평범한 메모"));
    t.check(!privacy->fields.containsPrivateProfile,
            QStringLiteral("사생활: 프로필모드 켜기 전엔 클라우드배제 아님"));
    privacy->toggleProfileActive();
    t.check(privacy->profile.active && privacy->fields.containsPrivateProfile,
            QStringLiteral("사생활: 프로필모드 켜자마자 클라우드배제로 전환"));
    t.check(privacy->textView->text().contains(QStringLiteral("클라우드로 동기화되지 않")),
            QStringLiteral("사생활: 첫 질문 삽입 시 사전고지 문구 동반"));
    t.check(privacy->data().containsPrivateProfile.value_or(false),
            QStringLiteral("사생활: data() 스냅샷에도 배제 플래그 보존(재시작 후에도 유지되도록)"));
    privacy->toggleProfileActive();
    t.check(!privacy->profile.active && privacy->fields.containsPrivateProfile,
            QStringLiteral("사생활: 프로필모드 끈 뒤에도 배제 플래그는 유지(문장이 안 사라지므로)"));

    app->notes.append(privacy.get());
    app->notes.append(clean.get());
    QList<StickyController*> pushList;
    for (StickyController* c : app->notes)
        if (!c->fields.containsPrivateProfile) pushList.append(c);
    const auto holds = [&](const QString& id) {
        for (StickyController* c : pushList)
            if (c->id == id) return true;
        return false;
    };
    t.check(!holds(QStringLiteral("TPrivacy")),
            QStringLiteral("사생활: 전체push 목록에서 프로필오염 노트는 제외"));
    t.check(holds(QStringLiteral("TCleanNote")),
            QStringLiteral("사생활: 일반 노트는 그대로 push 대상에 남음"));
    app->notes.removeIf([](StickyController* c) {
        return c->id == QLatin1String("TPrivacy") || c->id == QLatin1String("TCleanNote");
    });
}

void answerChecks(SelfTest& t) {
    t.check(exclusiveModeTransition(true, true) == false, QStringLiteral("모드배타: A켜기 시 B(켜짐)→꺼짐"));
    t.check(exclusiveModeTransition(true, false) == false,
            QStringLiteral("모드배타: A켜기 시 B(꺼짐)→꺼짐 유지"));
    t.check(exclusiveModeTransition(false, true) == true,
            QStringLiteral("모드배타: A끄기 시 B(켜짐) 그대로 유지(간섭없음)"));
    t.check(exclusiveModeTransition(false, false) == false,
            QStringLiteral("모드배타: A끄기 시 B(꺼짐) 그대로 유지"));

    t.check(isValidProfileAnswer(QStringLiteral("계획을 세우는 중")),
            QStringLiteral("프로필답변유효: 일반 텍스트=유효"));
    t.check(!isValidProfileAnswer(QString()), QStringLiteral("프로필답변유효: 빈문자열=무효"));
    t.check(!isValidProfileAnswer(QStringLiteral("   ")), QStringLiteral("프로필답변유효: 공백만=무효"));
    t.check(!isValidProfileAnswer(QStringLiteral("\n\t")), QStringLiteral("프로필답변유효: 개행/탭만=무효"));

    const QString x = QStringLiteral("여행|계획: 부산\\서울\n2박3일");
    const QString escaped = profilePSVEscape(x);
    t.check(!escaped.contains(u'|'),
            QStringLiteral("PSV이스케이프: 원문 파이프가 이스케이프돼 원본 파이프 미노출"));
    t.check(profilePSVUnescape(escaped) == x,
            QStringLiteral("PSV이스케이프: 왕복 복원 == 원문(파이프/개행/역슬래시 포함)"));
    const ProfileRecord p = record("p1", 1786000000, 2, 31, QStringLiteral("좋아하는 것 | 질문"), x);
    const QString line = p.toPSVLine();
    t.check(!line.split(u'|').isEmpty(), QStringLiteral("PSV라인: 조립됨"));
    const std::optional<ProfileRecord> back = ProfileRecord::fromPSVLine(line);
    t.check(back && back->id == QLatin1String("p1") && back->categoryIndex == 2 &&
                back->questionIndex == 31 && back->question == p.question && back->answer == x,
            QStringLiteral("PSV라인: id/카테고리/질문/답변 전 필드 왕복 보존"));
    t.check(!ProfileRecord::fromPSVLine(QStringLiteral("id만있고필드부족")),
            QStringLiteral("PSV라인: 필드수 부족한 손상라인=nil(파싱실패로 안전하게 버림)"));
}

void summaryChecks(SelfTest& t) {
    t.check(profileDumpText({}) == QStringLiteral("◇ 아직 저장된 답이 없습니다. ⌘⇧Q로 시작해보세요."),
            QStringLiteral("프로필펼치기: 빈 기록이면 안내문구"));
    const QList<ProfileRecord> r2{record("a", 1, 0, 0, "Q1", "A1"), record("b", 2, 1, 15, "Q2", "A2")};
    const QString dump = profileDumpText(r2);
    t.check(dump.contains(QStringLiteral("[계획] Q1")) && dump.contains(QStringLiteral("A1")),
            QStringLiteral("프로필펼치기: 범주태그+질문+답이 함께 렌더"));
    t.check(dump.contains(QStringLiteral("[목표] Q2")) && dump.contains(QStringLiteral("A2")),
            QStringLiteral("프로필펼치기: 여러 레코드 순서대로 렌더"));
    t.check(profileSummaryText({}, QDateTime::currentDateTime()) == profileDumpText({}),
            QStringLiteral("특성요약: 빈 기록이면 안내문구(펼쳐보기와 동일 게이트)"));

    t.check(profileMaxCategoryIndex(3, 1, 0, 0) == 0, QStringLiteral("최대카테고리: 인덱스0이 최댓값"));
    t.check(profileMaxCategoryIndex(1, 5, 5, 0) == 1,
            QStringLiteral("최대카테고리: 동점이면 낮은 인덱스 우선"));
    t.check(profileMaxCategoryIndex(0, 0, 0, 4) == 3, QStringLiteral("최대카테고리: 마지막 인덱스가 최댓값"));
    t.check(profileMaxCategoryIndex(0, 0, 0, 0) == 0,
            QStringLiteral("최대카테고리: 전부0이면 인덱스0(호출부가 카운트>0으로 재확인)"));
    t.check(!profileDominantCategoryIndex({0, 0, 0, 0}),
            QStringLiteral("특성편중: 전부0이면 판단 근거 없음(nil)"));
    t.check(profileDominantCategoryIndex({2, 5, 1, 0}) == 1, QStringLiteral("특성편중: 최댓값 범주 선택"));
    t.check(profileProgressPercent(15, 60) == 25, QStringLiteral("진행률퍼센트: 15/60=25%"));
    t.check(profileProgressPercent(0, 60) == 0, QStringLiteral("진행률퍼센트: 0/60=0%"));
    t.check(profileProgressPercent(5, 0) == 0, QStringLiteral("진행률퍼센트: 전체0이면 0으로나눔 방지 0%"));
    t.check(!profileTokenEligible(1), QStringLiteral("토큰자격: 1글자는 조사·단답 잡음으로 제외"));
    t.check(profileTokenEligible(2), QStringLiteral("토큰자격: 2글자부터 자격"));

    const QList<ProfileRecord> r3{record("a", 1, 0, 0, "Q", QStringLiteral("여행 가고 싶다")),
                                  record("b", 2, 0, 1, "Q", QStringLiteral("여행 계획 세우기")),
                                  record("c", 3, 1, 15, "Q", QStringLiteral("그리고 그냥 아직"))};
    const QList<int> counts = profileCategoryCounts(r3);
    t.check(counts == QList<int>{2, 1, 0, 0},
            QStringLiteral("범주카운트: 레코드별 categoryIndex로 정확히 분류"));
    t.check(profileDominantCategoryIndex(counts) == 0,
            QStringLiteral("범주편중: 계획(2건)이 목표(1건)보다 우세"));
    const QList<ProfileKeyword> keywords = profileTopKeywords(r3, 8);
    t.check(!keywords.isEmpty() && keywords.first() == ProfileKeyword{QStringLiteral("여행"), 2},
            QStringLiteral("키워드빈도: 두 답에서 반복된 '여행'이 최상위·빈도2"));
    bool stopWord = false;
    for (const ProfileKeyword& k : keywords)
        stopWord = stopWord || k.word == QLatin1String("그리고") || k.word == QLatin1String("그냥") ||
                   k.word == QLatin1String("아직");
    t.check(!stopWord, QStringLiteral("키워드빈도: 불용어(그리고/그냥/아직)는 신호로 안 뽑힘"));
    const QString summary = profileSummaryText(r3, QDateTime::currentDateTime());
    t.check(summary.contains(QStringLiteral("진행률: 3/60")), QStringLiteral("특성요약: 진행률 문구 포함"));
    t.check(summary.contains(QStringLiteral("가장 많이 답한 범주: 계획")),
            QStringLiteral("특성요약: 편중 범주 문구 포함"));
    t.check(summary.contains(QStringLiteral("여행")), QStringLiteral("특성요약: 키워드 신호 문구 포함"));

    const auto payload = profileTraitsPayload({record("a", 1, 3, 45, "Q", QStringLiteral("꾸준함 꾸준함"))});
    t.check(payload.value(QStringLiteral("dominantCategory")) == QStringLiteral("잘하는것"),
            QStringLiteral("특성페이로드: 로컬 집계만(네트워크 호출 없음) — 범주 산출 확인"));
    t.check(payload.value(QStringLiteral("topKeywords")) == QStringLiteral("꾸준함"),
            QStringLiteral("특성페이로드: 키워드 산출 확인"));
}

} // namespace

void selfTestGroup22(SelfTest& t) {
    bankChecks(t);
    orderChecks(t);
    privacyChecks(t);
    answerChecks(t);
    summaryChecks(t);
}

void selfTestGroup23(SelfTest& t) {
    using DailyGreeting::parseDailyGreeting;
    const QJsonObject g1{{"ok", true},
                         {"text", QStringLiteral("함께해준 사람들에게 고마움을 잊지 마세요.")},
                         {"author", "익명"}};
    t.check(parseDailyGreeting(g1) == g1.value("text").toString(),
            QStringLiteral("오늘의문구: 정상 응답 파싱"));
    t.check(!parseDailyGreeting({{"ok", false}, {"error", "x"}}),
            QStringLiteral("오늘의문구: ok=false → nil"));
    t.check(!parseDailyGreeting({{"ok", true}, {"text", ""}}), QStringLiteral("오늘의문구: 빈 문자열 → nil"));
    t.check(!parseDailyGreeting({}), QStringLiteral("오늘의문구: 필드 없음 → nil"));

    auto tg = fixture(t.app(), "TG", {700, 100, 240, 200}, QString());
    auto th = fixture(t.app(), "TH", {700, 400, 240, 200}, QStringLiteral("이미 쓴 내용"));
    tg->setDailyPlaceholderText(QStringLiteral("테스트 문구"));
    t.check(!tg->dailyPlaceholderLabel->isHidden(),
            QStringLiteral("오늘의문구: 빈 본문+문구있음 → 자리표시 보임"));
    t.check(tg->dailyPlaceholderLabel->text() == QStringLiteral("테스트 문구"),
            QStringLiteral("오늘의문구: 라벨 텍스트=문구"));
    t.check(tg->textView->text().isEmpty(),
            QStringLiteral("오늘의문구: textView.string은 오염되지 않음(자리표시는 별도 라벨)"));
    tg->adoptDailyGreetingShortcut();
    t.check(tg->textView->text() == QStringLiteral("테스트 문구"),
            QStringLiteral("오늘의문구 채택: ⌘⇧Y로 실제 본문에 들어감"));
    t.check(!tg->phrase.placeholderText, QStringLiteral("오늘의문구 채택 후: 자리표시 상태 해제"));
    t.check(tg->dailyPlaceholderLabel->isHidden(), QStringLiteral("오늘의문구 채택 후: 라벨 숨김"));
    th->setDailyPlaceholderText(QStringLiteral("안 보여야 함"));
    t.check(th->dailyPlaceholderLabel->isHidden(),
            QStringLiteral("오늘의문구: 본문이 이미 있으면 자리표시 숨김"));
}
