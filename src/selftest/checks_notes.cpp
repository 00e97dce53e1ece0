#include "selftest/checks_notes.h"

#include "core/clock.h"
#include "core/memo_token.h"
#include "notes/note_look.h"
#include "notes/note_title.h"
#include "selftest/self_test.h"
#include "selftest/self_test_format.h"

#include <cmath>

void selfTestGroup1(SelfTest& t, const NoteData& ta, const NoteData& tb, double fontBefore) {
    const QString title = firstLine(ta.text);
    t.check(title == QStringLiteral("제목A"), QStringLiteral("첫줄→제목: '") + title + "'");

    const double font = ta.fontSize.value_or(-1.0);
    t.check(ta.fontSize && *ta.fontSize == 18, QStringLiteral("폰트 스케일 14→18: ") + labelNumber(font));

    const double before = headerHeightFor(fontBefore), after = headerHeightFor(font);
    t.check(before < after, QStringLiteral("상단바 높이 증가: ") + labelNumber(before) + QStringLiteral("→") +
                                labelNumber(after));

    const QStringList aLinks = ta.links.value_or(QStringList());
    t.check(aLinks == QStringList{QStringLiteral("TB")}, QStringLiteral("A→B 연결: ") + labelList(aLinks));
    const QStringList bLinks = tb.links.value_or(QStringList());
    t.check(bLinks == QStringList{QStringLiteral("TA")},
            QStringLiteral("양방향 B→A 자동연결: ") + labelList(bLinks));
}

void selfTestGroup2(SelfTest& t) {
    t.check(isValidMemoOwner(QStringLiteral("stickytest01")),
            QStringLiteral("owner 형식 허용: stickytest01"));
    t.check(isValidMemoOwner(QStringLiteral("sticky_test-01")),
            QStringLiteral("owner 형식 허용(밑줄/하이픈): sticky_test-01"));
    t.check(!isValidMemoOwner(QStringLiteral("한글아이디")), QStringLiteral("owner 형식 거부(한글)"));
    t.check(!isValidMemoOwner(QString()), QStringLiteral("owner 형식 거부(빈문자열)"));
}

void selfTestGroup4(SelfTest& t) {
    const double now = nowSeconds();
    const qint64 n = qint64(std::floor(now));
    auto token = [](qint64 expiry) { return QStringLiteral("stickytest01.%1.1.9f2c4a7e").arg(expiry); };
    const auto fresh = memoTokenExpiry(token(n + 604800));
    t.check(fresh && now < *fresh, QStringLiteral("토큰 만료판정: 신선토큰=미만료"));
    const auto expired = memoTokenExpiry(token(n - 10));
    // A well-formed token has a readable expiry: a missing one must not pass as "expired".
    t.check(expired && now >= *expired, QStringLiteral("토큰 만료판정: 만료토큰=만료"));
    const auto malformed = memoTokenExpiry(QStringLiteral("malformed"));
    t.check(!malformed || *malformed <= now, QStringLiteral("토큰 만료판정: 형식오류=만료취급(안전측)"));
}
