/*
 * Builds the text of the main and log pages and rewrites the main page in place, working on plain
 * strings without a note. The rewrite finds its lines by the labels the builder wrote, so the two
 * must agree.
 */
#include "features/task_page.h"

QString taskMainPageText(const QString& scopeLine, const QStringList& rowLines, const QString& selectLine,
                         const QString& draft, const QString& status) {
    QStringList lines{taskTitle, scopeLine, QStringLiteral("최근 지시:")};
    // `+` binds tighter than `<<`, so label, space and draft form one line. The status goes last,
    // where the rewrite expects it.
    lines << rowLines << selectLine << taskOrderLabel + u' ' + draft
          << QStringLiteral("<등록>  <새로고침>  <로그 보기>") << QStringLiteral("<지시 취소>  <벡에서 열기>")
          << status;
    return lines.join(u'\n');
}

std::optional<QStringList> taskRewriteMainLines(QStringList lines, const QString& scopeLine,
                                                const QStringList& rowLines, const QString& selectLine,
                                                const std::optional<QString>& status) {
    const auto firstFrom = [&lines](qsizetype from, const QString& prefix) -> qsizetype {
        for (qsizetype i = from; i < lines.size(); ++i)
            if (lines[i].startsWith(prefix)) return i;
        return -1;
    };
    const qsizetype i = firstFrom(0, QStringLiteral("스코프:"));
    const qsizetype j = firstFrom(0, QStringLiteral("최근 지시:"));
    // Needs the scope line above the heading and at least one line below it; otherwise the page
    // counts as damaged.
    if (i < 0 || j < i || j == lines.size() - 1) return std::nullopt;
    const qsizetype k = firstFrom(j + 1, QStringLiteral("선택:"));
    if (k < 0) return std::nullopt;
    lines[i] = scopeLine;
    // Removes the old orders only, leaving the select line right after the heading for the new
    // ones to push down.
    lines.remove(j + 1, k - (j + 1));
    for (qsizetype r = 0; r < rowLines.size(); ++r)
        lines.insert(j + 1 + r, rowLines[r]);
    // With the heading at 2 and four new orders, the select line is now at 7.
    const qsizetype select = j + 1 + rowLines.size();
    if (select >= lines.size()) return std::nullopt;
    lines[select] = selectLine;
    if (status) lines.last() = *status;
    return lines;
}

QString taskLogPageText(const QString& title) {
    QStringList lines{title, QStringLiteral("지시 · (불러오는 중…)")};
    // Blank lines hold the place of the log until the reply arrives.
    for (int i = 0; i < 12; ++i)
        lines << QString();
    lines << taskBackToken << QStringLiteral("불러오는 중…");
    return lines.join(u'\n');
}
