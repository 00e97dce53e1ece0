#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

class QPlainTextEdit;
class StickyController;

// A token is the literal text "<label>" in a form's text. Only its first occurrence counts, so a form
// writes each token once and nothing before it may contain the token's text.

// The rectangle of the token's first occurrence in the view's viewport coordinates, grown by 4 points
// left and right and 3 points above and below; nothing when the text does not hold the token. A token
// that wraps gives the bounding rectangle of all its glyphs.
std::optional<QRectF> formTokenRect(const QPlainTextEdit* view, const QString& token);
// Whether a click (viewport coordinates) falls on the token's first occurrence.
bool formTokenHit(const QPlainTextEdit* view, const QString& token, QPointF point);

// The value after the first line that begins with the label, blanks and tabs trimmed at both ends;
// nothing when no line begins with the label.
std::optional<QString> readFormField(const QString& text, const QString& label);
// The text with a status line added on a line of its own.
QString withStatusLine(const QString& text, const QString& line);

// The same rules on a form note, as every form handler uses them.
// Whether a click (viewport coordinates of the note's text view) falls on the token.
bool loginClickHits(const StickyController* note, const QString& token, QPointF point);
// The value typed after the label in the note's text; nothing when no line begins with the label.
std::optional<QString> loginReadField(const StickyController* note, const QString& label);
// Adds a status line to the note as the application's text and scrolls to the end.
void loginAppendLine(StickyController* note, const QString& line);
