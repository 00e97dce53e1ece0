#include "features/remote_sticker.h"

#include "core/keychain_bundle.h"
#include "features/feature_form.h"

#include <QStringList>

namespace {
QString remoteMainForm() {
    return QStringList{QStringLiteral("클로드코드 리모트"),
                       QStringLiteral("세션: (없음) ▾"),
                       QStringLiteral("요약:"),
                       QString(),
                       QStringLiteral("다음 명령: "),
                       QStringLiteral("<보내기>  <요약 새로고침>  <키 설정>  <전체 요약>"),
                       QStringLiteral("키: 미설정 — <키 설정>을 눌러 k1/k2/k3 입력"),
                       QStringLiteral("세션 미연결")}
        .join(u'\n');
}

QString remoteLogForm() {
    QStringList lines{QStringLiteral("전체 요약")};
    for (int i = 0; i < 12; ++i)
        lines << QString();
    lines << QStringLiteral("<뒤로>") << QStringLiteral("불러오는 중…");
    return lines.join(u'\n');
}
// With the three keys saved, the sessions are fetched at once; without, the sticker waits.
void remoteOpened(StickyController* note) {
    const auto key = [](const char* name) {
        return KCBundle::get(QString::fromLatin1(name)).value_or(QString());
    };
    if (featureKeysValid(key("remoteK1"), key("remoteK2"), key("remoteK3")) == 1) remoteRefresh(note);
}
} // namespace

void remoteRefresh(StickyController*) {}

FeatureKindHooks remoteKindHooks() {
    FeatureKindHooks hooks;
    hooks.form = [](StickyController*, const QString& page) {
        return page == QStringLiteral("log") ? remoteLogForm() : remoteMainForm();
    };
    hooks.opened = remoteOpened;
    return hooks;
}
