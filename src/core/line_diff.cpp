/*
 * Compares two texts line by line and carries line numbers from the old one over to the new.
 * lineChanges trims equal lines at both ends, fills a table for the middle from its last cell back
 * to the first, then walks it forwards, gathering neighbouring removals and additions into one
 * change. lineAfterChanges relies on the ascending order this walk gives the list.
 */
#include "core/line_diff.h"

#include <algorithm>
#include <optional>
#include <vector>

QList<LineChange> lineChanges(const QStringList& before, const QStringList& after) {
    // The lines both share at the ends need no table; the middle gets a longest common subsequence.
    int head = 0;
    const int n = int(before.size()), m = int(after.size());
    while (head < n && head < m && before[head] == after[head])
        ++head;
    int tail = 0;
    // Bounded by head so no line counts twice: for a, a against a, head is 1 and tail stays 0.
    while (tail < n - head && tail < m - head && before[n - 1 - tail] == after[m - 1 - tail])
        ++tail;
    const int rows = n - head - tail, cols = m - head - tail;
    QList<LineChange> changes;
    if (rows == 0 && cols == 0) return changes;
    // A text far larger than any form is replaced in one piece rather than compared in full.
    if (rows == 0 || cols == 0 || qint64(rows) * cols > 4'000'000) {
        changes.append({head, rows, head, cols});
        return changes;
    }
    // common[i][j]: the longest run shared by before[head + i ..] and after[head + j ..].
    std::vector<int> common(size_t(rows + 1) * (cols + 1), 0);
    const auto at = [&](int i, int j) -> int& { return common[size_t(i) * (cols + 1) + j]; };
    // Runs backwards because a cell needs its neighbours below and to the right; the extra row and
    // column stay 0 as the base.
    for (int i = rows - 1; i >= 0; --i)
        for (int j = cols - 1; j >= 0; --j)
            at(i, j) = before[head + i] == after[head + j] ? at(i + 1, j + 1) + 1
                                                           : std::max(at(i + 1, j), at(i, j + 1));
    int i = 0, j = 0;
    std::optional<LineChange> open;
    const auto close = [&] {
        if (open) changes.append(*open);
        open.reset();
    };
    const auto grow = [&](bool removing) {
        if (!open) open = LineChange{head + i, 0, head + j, 0};
        if (removing)
            ++open->removed;
        else
            ++open->added;
    };
    while (i < rows || j < cols) {
        if (i < rows && j < cols && before[head + i] == after[head + j] && at(i, j) == at(i + 1, j + 1) + 1) {
            close();
            ++i, ++j;
        } else if (j == cols || (i < rows && at(i + 1, j) >= at(i, j + 1))) {
            // A tie removes first, so x replaced by y gives one change {0, 1, 0, 1}.
            grow(true);
            ++i;
        } else {
            grow(false);
            ++j;
        }
    }
    // A change reaching the end of the middle has no kept line after it to close it.
    close();
    return changes;
}

int lineAfterChanges(const QList<LineChange>& changes, int line, int newLineCount) {
    int shift = 0;
    for (const LineChange& c : changes) {
        if (line < c.from) break;
        if (line < c.from + c.removed) {
            const int placed = c.added > 0 ? c.to + std::min(line - c.from, c.added - 1) : c.to;
            return std::clamp(placed, 0, std::max(newLineCount - 1, 0));
        }
        // An insertion has removed 0, so the line at its from is pushed down too.
        shift += c.added - c.removed;
    }
    return std::clamp(line + shift, 0, std::max(newLineCount - 1, 0));
}
