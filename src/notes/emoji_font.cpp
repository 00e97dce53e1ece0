#include "notes/emoji_font.h"

#include "core/text_rules.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>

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

QList<QTextLayout::FormatRange> formatsFor(const QList<TextRun>& runs) {
    QList<QTextLayout::FormatRange> formats;
    if (runs.isEmpty() || colourEmojiFamily().isEmpty()) return formats;
    QTextCharFormat emoji;
    emoji.setFontFamilies(QStringList{colourEmojiFamily()});
    for (const TextRun& r : runs)
        formats.append({int(r.start), int(r.length), emoji});
    return formats;
}

// The text as a painter shows it with a mnemonic flag: "&&" is one "&", a lone "&" marks the next
// character and is not shown.
QString withoutMnemonics(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == u'&')
            continue;
        shown += text[i];
    }
    return shown;
}

// One unwrapped line of the text in the font, emoji in colour.
struct EmojiLine {
    QTextLayout layout;
    QTextLine line;
    EmojiLine(const QString& text, const QFont& font, QPaintDevice* device) : layout(text, font, device) {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.setFormats(colourEmojiFormats(text));
        layout.beginLayout();
        line = layout.createLine();
        layout.endLayout();
    }
};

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
    for (QTextLayout::FormatRange range : formatsFor(runs)) {
        if (preeditLength > 0 && range.start >= preeditAt)
            range.start += preeditLength;
        else if (preeditLength > 0 && range.start + range.length > preeditAt)
            range.length += preeditLength;
        formats.append(range);
    }
    if (formats == before) return;
    layout->setFormats(formats);
    // Lays the block out again with the new fonts; no change of the text is signalled.
    document->markContentsDirty(block.position(), block.length());
}

} // namespace

QList<QTextLayout::FormatRange> colourEmojiFormats(const QString& text) {
    return formatsFor(emojiRuns(text));
}

namespace {

double drawAligned(QPainter& painter, const QRectF& rect, int flags, const EmojiLine& shown) {
    const double width = shown.line.naturalTextWidth();
    const double height = shown.line.height();
    double x = rect.left();
    if (flags & Qt::AlignRight)
        x = rect.right() - width;
    else if (flags & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - width) / 2;
    double y = rect.top();
    if (flags & Qt::AlignBottom)
        y = rect.bottom() - height;
    else if (flags & Qt::AlignVCenter)
        y = rect.top() + (rect.height() - height) / 2;
    shown.layout.draw(&painter, QPointF(x, y));
    return width;
}

} // namespace

double drawLineWithColourEmoji(QPainter& painter, const QRectF& rect, int flags, const QString& text) {
    const bool mnemonics = flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic);
    const EmojiLine shown(mnemonics ? withoutMnemonics(text) : text, painter.font(), painter.device());
    return shown.line.isValid() ? drawAligned(painter, rect, flags, shown) : 0;
}

QString elidedLineWithColourEmoji(const QString& text, const QFont& font, double room, QPaintDevice* device,
                                  QString* decidedBy) {
    // A title is cut again at every key typed into the first line, which may be long: only a start
    // wide enough to fill the room is laid out, then the line cut from it.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype k = std::min<qsizetype>(text.size(), 32);; k = std::min(text.size(), k * 2)) {
        graphemes.setPosition(k);
        if (!graphemes.isAtBoundary()) {
            const qsizetype next = graphemes.toNextBoundary();
            k = next > k ? next : text.size();
        }
        const EmojiLine start(text.left(k), font, device);
        const bool wider = start.line.isValid() && start.line.naturalTextWidth() > room;
        if (!wider && k < text.size()) continue;
        if (decidedBy) *decidedBy = wider ? text.left(k) : QString();
        if (!wider) return text;
        const QString ellipsis(QChar(0x2026));
        const double ellipsisWidth = QFontMetricsF(font, device).horizontalAdvance(ellipsis);
        for (int cut = start.line.xToCursor(room - ellipsisWidth);;
             cut = start.layout.previousCursorPosition(cut)) {
            const QString shown = text.left(cut) + ellipsis;
            if (cut <= 0 || EmojiLine(shown, font, device).line.naturalTextWidth() <= room) return shown;
        }
    }
}

double drawElidedLineWithColourEmoji(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                                     QString* decidedBy) {
    const QString shown =
        elidedLineWithColourEmoji(text, painter.font(), rect.width(), painter.device(), decidedBy);
    return drawLineWithColourEmoji(painter, rect, flags & ~(Qt::TextShowMnemonic | Qt::TextHideMnemonic),
                                   shown);
}

void ColourEmojiMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const qsizetype tab = item ? item->text.indexOf(u'\t') : -1;
    const QString label = item ? item->text.left(tab) : QString();
    if (element != CE_MenuItem || colourEmojiFamily().isEmpty() || emojiRuns(label).isEmpty()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionMenuItem rest = *item;
    rest.text = tab < 0 ? QString() : item->text.mid(tab);
    QProxyStyle::drawControl(element, &rest, painter, widget);
    // Where and in which colour the style draws an item's text differs by style and state: it is
    // read off the item drawn with a solid block as its text, against the item drawn without.
    const QRect r = item->rect;
    const auto drawn = [&](const QString& text) {
        QImage image(r.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.translate(-r.topLeft());
        QStyleOptionMenuItem probe = rest;
        probe.text = text + rest.text;
        QProxyStyle::drawControl(element, &probe, &p, widget);
        return image;
    };
    const QImage without = drawn(QString());
    const QImage with = drawn(QStringLiteral("\u2588"));
    int left = -1;
    QColor pen = painter->pen().color();
    for (int x = 0; x < with.width() && left < 0; ++x)
        for (int y = 0; y < with.height(); ++y)
            if (with.pixel(x, y) != without.pixel(x, y)) {
                left = x;
                pen = with.pixelColor(x + 1 < with.width() ? x + 1 : x, with.height() / 2);
                break;
            }
    if (left < 0) return;
    painter->save();
    painter->setFont(item->font);
    painter->setPen(pen);
    const QRectF text(r.left() + left, r.top(), r.width() - left, r.height());
    drawLineWithColourEmoji(*painter, text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, label);
    painter->restore();
}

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
