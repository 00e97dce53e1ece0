#include "selftest/checks_social.h"

#include "selftest/self_test.h"
#include "social/friend_filter.h"

namespace {
QStringList idsOf(const QList<LumoraUser>& users) {
    QStringList ids;
    for (const LumoraUser& u : users)
        ids << u.id;
    return ids;
}
} // namespace

void selfTestGroup15(SelfTest& t) {
    const QList<LumoraUser> friends{{QStringLiteral("kps"), QStringLiteral("김수경"), std::nullopt},
                                    {QStringLiteral("anna"), QStringLiteral("안나"), std::nullopt},
                                    {QStringLiteral("zed"), QStringLiteral("김철수"), std::nullopt}};
    t.check(초성문자열(friends[0].name) == QStringLiteral("ㄱㅅㄱ"), QStringLiteral("초성문자열: 한글 초성 추출"));
    t.check(친구명단필터(friends, QString()).size() == 3, QStringLiteral("친구필터: 빈 질의는 전원 통과"));
    t.check(idsOf(친구명단필터(friends, QStringLiteral("ㄱㅅ"))) == QStringList{QStringLiteral("kps")},
            QStringLiteral("친구필터: 한글 이니셜 매칭"));
    t.check(idsOf(친구명단필터(friends, QStringLiteral("ㄱ"))) ==
                QStringList{QStringLiteral("kps"), QStringLiteral("zed")},
            QStringLiteral("친구필터: 초성 접두 다건+id 사전순"));
    t.check(idsOf(친구명단필터(friends, QStringLiteral("an"))) == QStringList{QStringLiteral("anna")},
            QStringLiteral("친구필터: id 접두 매칭"));
    t.check(친구명단필터(friends, QStringLiteral("없는이름")).isEmpty(), QStringLiteral("친구필터: 불일치는 제외"));
    t.check(친구필터점수(QStringLiteral("nn"), QStringLiteral("anna"), QStringLiteral("안나")) == 1,
            QStringLiteral("친구필터: 부분일치 점수1(접두보다 뒤)"));
}
