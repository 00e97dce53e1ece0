#pragma once

#include "core/result.h"
#include "notes/screen_rect.h"

#include <QString>
#include <optional>

class NoteHost;
class StickyController;

// The add-on upload: a note whose text is the form. The user picks a source file with
// "<파일 고르기>", writes a description after "설명:" and clicks "<업로드>"; the file's text goes to
// the app server under the messenger account. Never saved, never pushed.

inline const QString uploadHeader = QStringLiteral("루모라 확장 업로드");
inline const QString uploadPickToken = QStringLiteral("<파일 고르기>");
inline const QString uploadSendToken = QStringLiteral("<업로드>");
inline const QString uploadCancelToken = QStringLiteral("<취소>");
inline const QString uploadPickerCaption =
    QStringLiteral("올릴 확장 파일을 고르세요 (도란씨 파일 권장 — 서버가 컴파일 검사를 합니다)");
// Without parentheses: Qt reads only ASCII patterns inside them, so "(*.도란 ...)" would hide the
// maker's own files; a plain list is read as blank-separated patterns.
inline const QString uploadPickerFilter = QStringLiteral("*.도란 *.drn *.swift *.js *.md *.txt");
inline const QString uploadNoFileText = QStringLiteral("먼저 <파일 고르기>로 파일을 고르세요");
inline const QString uploadShortDescText =
    QStringLiteral("설명을 한 줄 이상 적어주세요(무엇을 고쳤는지/새 기능인지)");
inline const QString uploadTooLargeText = QStringLiteral("파일이 큽니다(512KB 상한)");
inline constexpr ScreenSize uploadStickerSize{320, 270};
inline constexpr qsizetype uploadMaxBytes = 512000; // UTF-8 bytes of the text sent
inline constexpr int uploadMinDescCharacters = 5;   // user-perceived characters

// The form; `uploader` is the messenger id, or nothing when nobody is logged in.
QString uploadStickerText(const std::optional<QString>& uploader);
// The description: the rest of the first "설명:" line and the lines after it up to the first line
// that begins with "<", "파일:", "올린 사람:" or "검사:", each trimmed, joined by single blanks.
QString uploadReadDesc(const QString& text);
// The text with its first "파일:" line showing the file's name after the token; nothing without one.
std::optional<QString> uploadRewriteFileLine(const QString& text, const QString& path);
// Grapheme clusters, as the user counts characters.
int userCharacterCount(const QString& s);
// The file's text, or the status line that refuses it. At most uploadMaxBytes + 4 bytes are read,
// so a huge or endless file is refused without being read whole; strict UTF-8, a leading
// byte-order mark skipped.
Result<QString, QString> readUploadSource(const QString& path);

// Builds the sticker (not shown, not listed) centred in the visible frame, in "민트", editable.
StickyController* makeUploadSticker(NoteHost* app, const std::optional<ScreenRect>& visibleFrame,
                                    const std::optional<QString>& uploader);
