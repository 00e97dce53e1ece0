#include "notes/emoji_font.h"

#include "core/text_rules.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// Looked up at the first emoji, not at launch.
const QString& colourEmojiFamily() {
    static const QString family = [] {
        for (const char* name : {"Noto Color Emoji", "Twemoji", "JoyPixels", "EmojiOne Color"})
            if (QFontDatabase::hasFamily(QString::fromLatin1(name))) return QString::fromLatin1(name);
        return QString();
    }();
    return family;
}

void layOutEmojiIn(QTextDocument* document, const QTextBlock& block) {
    QTextLayout* layout = block.layout();
    if (!layout) return;
    const QList<TextRun> runs = emojiRuns(block.text());
    const QList<QTextLayout::FormatRange> before = layout->formats();
    if (runs.isEmpty() && before.isEmpty()) return;
    // An input method's composition sits in the layout, not in the block's text, and sets the layout's
    // formats (the underline of what is being composed) before the block is signalled as changed:
    // they stay, and ours move past it.
    const int preeditAt = layout->preeditAreaPosition();
    const int preeditLength = int(layout->preeditAreaText().size());
    QList<QTextLayout::FormatRange> formats;
    if (preeditLength > 0)
        for (const QTextLayout::FormatRange& r : before)
            if (r.start >= preeditAt && r.start + r.length <= preeditAt + preeditLength) formats.append(r);
    if (!runs.isEmpty() && !colourEmojiFamily().isEmpty()) {
        QTextCharFormat emoji;
        emoji.setFontFamilies(QStringList{colourEmojiFamily()});
        for (const TextRun& r : runs) {
            QTextLayout::FormatRange range{int(r.start), int(r.length), emoji};
            if (preeditLength > 0 && range.start >= preeditAt)
                range.start += preeditLength;
            else if (preeditLength > 0 && range.start + range.length > preeditAt)
                range.length += preeditLength;
            formats.append(range);
        }
    }
    if (formats == before) return;
    layout->setFormats(formats);
    // Lays the block out again with the new fonts; no change of the text is signalled.
    document->markContentsDirty(block.position(), block.length());
}

} // namespace

void drawEmojiInColour(QTextDocument* document) {
    QObject::connect(document, &QTextDocument::contentsChange, document,
                     [document](int from, int /*removed*/, int added) {
                         QTextBlock block = document->findBlock(from);
                         const QTextBlock last = document->findBlock(from + added);
                         while (block.isValid()) {
                             layOutEmojiIn(document, block);
                             if (block == last) break;
                             block = block.next();
                         }
                     });
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
        layOutEmojiIn(document, b);
}
