/*
 * Builds the placeholder text of the sticker's two pages and hands it over in the hooks together
 * with the open handler. The page id "log" gets the log form, and any other id gets the main form.
 */
#include "features/task_sticker.h"

#include <QStringList>

namespace {
QString taskMainForm(const QString& status) {
    return QStringList{QStringLiteral("작업지시"),
                       QStringLiteral("범위: (확인 중)"),
                       QStringLiteral("최근 지시:"),
                       QStringLiteral("(불러오는 중…)"),
                       QStringLiteral("선택: (없음)"),
                       QStringLiteral("다음 지시: "),
                       QStringLiteral("<등록>  <새로고침>  <로그 보기>"),
                       QStringLiteral("<지시 취소>  <벡에서 열기>"),
                       status}
        .join(u'\n');
}

QString taskLogForm() {
    QStringList lines{QStringLiteral("작업지시 로그"), QStringLiteral("지시 · (불러오는 중…)")};
    for (int i = 0; i < 12; ++i)
        lines << QString();
    lines << QStringLiteral("<뒤로>") << QStringLiteral("불러오는 중…");
    return lines.join(u'\n');
}
} // namespace

void taskRefresh(StickyController*) {}

FeatureKindHooks taskKindHooks() {
    FeatureKindHooks hooks;
    hooks.form = [](StickyController*, const QString& page) {
        return page == QStringLiteral("log") ? taskLogForm() : taskMainForm(QStringLiteral("세션 확인 중"));
    };
    hooks.opened = taskRefresh;
    return hooks;
}
