#include "notes/attachment_rules.h"

bool isSupportedAttachment(qint64 sizeBytes, bool isDirectory) {
    return !isDirectory && sizeBytes >= 0 && sizeBytes <= attachmentSizeLimit;
}

QString attachmentRefusalText(RegularFile::Refusal refusal) {
    if (refusal == RegularFile::Refusal::missing || refusal == RegularFile::Refusal::tooLarge)
        return QStringLiteral("파일이 없거나 64MB를 초과합니다");
    return RegularFile::refusalText(refusal);
}

bool pasteboardHasAttachable(int fileURLCount, bool hasImageData) {
    return fileURLCount >= 1 || hasImageData;
}

QString attachmentPlaceholder(const QString& fileName) {
    return QStringLiteral("📎 업로드 중… (") + RegularFile::oneLineName(fileName) + QLatin1Char(')');
}

QString attachmentLine(const QString& storedName, const QString& url) {
    return QStringLiteral("📎 ") + RegularFile::oneLineName(storedName) + QLatin1Char('\n') +
           RegularFile::oneLineName(url);
}

QString withPlaceholder(const QString& text, const QString& placeholder) {
    return text.isEmpty() ? placeholder : text + QLatin1Char('\n') + placeholder;
}

QString replacingFirstPlaceholder(const QString& text, const QString& placeholder, const QString& line) {
    const qsizetype at = text.indexOf(placeholder);
    if (at < 0) return text;
    QString out = text;
    return out.replace(at, placeholder.size(), line);
}

QString removingFirstPlaceholder(const QString& text, const QString& placeholder) {
    const qsizetype at = text.indexOf(placeholder);
    if (at < 0) return text;
    qsizetype from = at, to = at + placeholder.size();
    if (from > 0 && text.at(from - 1) == QLatin1Char('\n'))
        --from; // the line break that was added before it
    else if (to < text.size() && text.at(to) == QLatin1Char('\n'))
        ++to; // it was the first line: the next line moves up
    QString out = text;
    return out.remove(from, to - from);
}

QString pastedImageFileName(const QDateTime& localTime) {
    return QStringLiteral("붙여넣기-") + localTime.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral(".png");
}
