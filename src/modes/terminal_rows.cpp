#include "modes/terminal_rows.h"

#include "notes/note_views.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

bool rowHasInk(const QTextLine& row) {
    if (!row.isValid() || row.textLength() == 0) return false;
    // A margin of a row's height on each side keeps the overhang of tall stacks and italics.
    const qreal margin = std::ceil(row.height());
    const QRectF drawn = row.naturalTextRect();
    const QSize size(int(std::ceil(drawn.width() + 2 * margin)), int(std::ceil(row.height() + 2 * margin)));
    if (size.isEmpty()) return false;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        row.draw(&painter, QPointF(margin - drawn.x(), margin - row.y()));
    }
    const auto inked = [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(pixels[x]) != 0) return true;
        }
        return false;
    };
    // The row's own band first, where a row with ink has nearly all of it.
    const int bandTop = int(margin),
              bandBottom = std::min(image.height(), int(margin + std::ceil(row.height())));
    return inked(bandTop, bandBottom) || inked(0, bandTop) || inked(bandBottom, image.height());
}

CommandRows commandRowsShown(const NoteTextView* view, int from, int to) {
    const QTextBlock block = view->document()->findBlock(from);
    if (!block.isValid()) return CommandRows::outOfView;
    // Asking for the block's place lays it out as shown, also when it lies outside the view.
    const QRectF place = view->blockBoundingGeometryOf(block).translated(view->contentOffsetOf());
    const QTextLayout* layout = block.layout();
    const QPointF origin = place.topLeft() + layout->position();
    const QRectF shown = view->isVisible() ? QRectF(view->viewport()->rect()) : QRectF();
    const int start = from - block.position(), end = to - block.position();
    QList<QTextLine> rows;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine row = layout->lineAt(i);
        if (row.textStart() + row.textLength() > start && row.textStart() < end) rows.append(row);
    }
    // A blank row is said first: scrolling would not show what it hides.
    for (const QTextLine& row : rows)
        if (!rowHasInk(row)) return CommandRows::blankRow;
    for (const QTextLine& row : rows) {
        // The glyphs' height counts, not the leading below them; half a pixel for the rounding.
        const qreal top = origin.y() + row.y();
        const qreal bottom = top + row.ascent() + row.descent();
        if (top < shown.top() - 0.5 || bottom > shown.bottom() + 0.5) return CommandRows::outOfView;
    }
    return CommandRows::shownWhole;
}
