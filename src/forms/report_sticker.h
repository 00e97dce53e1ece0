#pragma once

#include "notes/screen_rect.h"

#include <QString>
#include <optional>

class NoteHost;
class StickyController;

// The problem report: a note whose text is the form. The user writes between the prompt line and the
// "포함 정보:" line and clicks "<보내기>"; the text goes to the app server with the diagnostics line,
// the last error-log lines and the crash marker. Never saved, never pushed.

inline const QString reportHeader = QStringLiteral("문제 신고");
inline const QString reportPrompt = QStringLiteral("무슨 일이 있었나요? (아래에 적어주세요)");
inline const QString reportFooterMark = QStringLiteral("포함 정보:");
inline const QString reportSendToken = QStringLiteral("<보내기>");
inline const QString reportCancelToken = QStringLiteral("<취소>");
inline const QString reportEmptyText = QStringLiteral("무슨 일이 있었는지 한 줄이라도 적어주세요");
inline constexpr ScreenSize reportStickerSize{300, 260};
inline constexpr double reportCloseDelaySeconds = 2.5;

QString reportStickerText(const QString& prefill, const QString& diagnostics);
// The user's part: the lines between the prompt line and the first "포함 정보:" line (else the end),
// trimmed; empty without a prompt line.
QString reportUserText(const QString& text);
// The first line of a sticker opened after a crash: the marker's time, its first tab-separated field.
QString crashReportPrefill(const QString& marker);

// The one-line description of this installation and account, read now on the main thread.
QString reportDiagnosticsNow();

// Builds the sticker (not shown, not listed) centred in the visible frame, in "복숭아", editable.
StickyController* makeReportSticker(NoteHost* app, const std::optional<ScreenRect>& visibleFrame,
                                    const QString& prefill);
