#include "notes/text_origin.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {
constexpr int applicationOrigin = QTextFormat::UserProperty + 1;
}

QTextCharFormat applicationFormat(QTextCharFormat base) {
    base.setProperty(applicationOrigin, true);
    return base;
}

QTextCharFormat usersFormat(QTextCharFormat base) {
    base.clearProperty(applicationOrigin);
    return base;
}

bool isApplicationFormat(const QTextCharFormat& format) {
    return format.hasProperty(applicationOrigin);
}

bool holdsApplicationText(const QTextDocument* document, int from, int to) {
    for (QTextBlock b = document->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.isValid() && f.position() < to && f.position() + f.length() > from &&
                isApplicationFormat(f.charFormat()))
                return true;
        }
    }
    return false;
}

QBitArray applicationCharacters(const QTextDocument* document) {
    QBitArray written(std::max(document->characterCount() - 1, 0));
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !isApplicationFormat(f.charFormat())) continue;
            const int end = std::min(f.position() + f.length(), int(written.size()));
            if (f.position() < end) written.fill(true, f.position(), end);
        }
    }
    return written;
}

bool isUsersBlock(const QTextBlock& block) {
    if (!block.isValid()) return false;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.isValid() && f.length() > 0 && isApplicationFormat(f.charFormat())) return false;
    }
    return true;
}

bool isUsersLine(const QTextDocument* document, int position) {
    return document && isUsersBlock(document->findBlock(position));
}

void markAllAsApplications(QTextDocument* document) {
    const bool undoable = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor all(document);
    all.select(QTextCursor::Document);
    all.mergeCharFormat(applicationFormat(QTextCharFormat()));
    document->setUndoRedoEnabled(undoable);
}
