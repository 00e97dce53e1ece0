#pragma once

#include <QFrame>
#include <QPointF>
#include <QPointer>
#include <QString>

class QPushButton;
class QWidget;
class StickyController;

// The meaning card under an Alt-click: a small frameless tool window that never takes the focus,
// shows on every desktop, and lives its time unless a newer card replaces it. Clicks elsewhere leave
// it alone (a popup would grab the mouse and close at the first click elsewhere).
class TrPopoverPanel : public QFrame {
    Q_OBJECT
public:
    TrPopoverPanel(const QString& word, const QString& meaning);

    const QString word;
    const QString meaning;
    QPointer<QPushButton> vocabButton;
    bool checked = false;

    // The word-book button: one request per card.
    void vocabTapped();
};

// Alt-click translation: the word under the click, the lookup with one retry, the card.
namespace StickyTr {

// How long a card stays, and how long a failed lookup waits for its one retry.
inline int cardLifetimeMs = 8000;
inline int retryDelayMs = 1200;

// The word under `viewportPoint` in the note's text: true when a lookup started (the click is taken),
// false for no word or a one-character word (an ordinary click).
bool handleWordTap(StickyController* note, QPointF viewportPoint);
// Looks the word up; the card appears 6 px below the click's point in `view` (or at the screen's
// origin when that view is gone).
void lookup(const QString& word, QPointF point, QPointer<QWidget> view);
// Saves the word in the user's word book (nothing without a session token).
void addToVocab(const QString& word, const QString& meaning);

// The card on screen, or null.
TrPopoverPanel* currentCard();

} // namespace StickyTr
