#pragma once

#include <QList>
#include <QStringList>

// Where a new version of a text differs from the old one, line by line: the stretches of old lines
// that give way to stretches of new ones, top to bottom. Every line outside them is kept (the longest
// run of lines the two have in common), so a rewrite can leave those lines, and what lies in them,
// untouched.
struct LineChange {
    int from = 0;    // first old line replaced
    int removed = 0; // old lines replaced
    int to = 0;      // first new line in their place
    int added = 0;   // new lines in their place
    bool operator==(const LineChange&) const = default;
};
QList<LineChange> lineChanges(const QStringList& before, const QStringList& after);

// Where an old line stands in the new text: the same line when it was kept; for a replaced line, the
// new line written in its place (the last one when fewer came), or the line after when none came.
int lineAfterChanges(const QList<LineChange>& changes, int line, int newLineCount);
