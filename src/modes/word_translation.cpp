/*
 * Looks up the word under a click and shows its meaning on a small card beside it. A tap finds the
 * word and sends a lookup; the reply is queued to the main thread, where it ends in a card, a
 * notice or one delayed retry through the same lookup. The retry flag and the pointer to the card
 * on screen are shared by all notes, so they may be touched only on the main thread. The card's
 * button sends the word and its meaning to the word book, whose result appears as a notice.
 */
#include "modes/word_translation.h"

#include "account/lumora_session.h"
#include "core/text_rules.h"
#include "core/user_notice.h"
#include "modes/translation_rules.h"
#include "net/lumora_translation.h"
#include "notes/note_views.h"
#include "notes/plain_text_widgets.h"
#include "notes/sticky_controller.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

namespace {

// Main thread only: a retry scheduled and not yet settled (process-wide, as one lookup follows
// another), and the card on screen.
bool retried = false;
// Becomes null by itself when the card is destroyed, so it never dangles.
QPointer<TrPopoverPanel> current;

constexpr int cardWidth = 260, cardHeight = 88;

// Queued even when called on the main thread: the work runs from the application's event loop,
// after the caller has gone on.
void onMainThread(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// The first failure sets the flag and schedules another lookup; a failure while the flag is set
// clears it and gives up. The timer belongs to the application, so the retry still runs if the
// view is destroyed meanwhile, with a null view.
void failToast(const QString& word, QPointF point, QPointer<QWidget> view) {
    if (!retried) {
        retried = true;
        UserNotice::toast(TrText::retrying, 2);
        QTimer::singleShot(StickyTr::retryDelayMs, QCoreApplication::instance(),
                           [word, point, view] { StickyTr::lookup(word, point, view); });
        return;
    }
    retried = false;
    UserNotice::toast(TrText::unreachable, 3);
}

void showCard(const QString& word, const QString& meaning, QPointF point, QPointer<QWidget> view) {
    retried = false;
    auto* card = new TrPopoverPanel(word, meaning);
    // The point is in the view's own coordinates. A click at global (300, 200) puts the card at
    // (300, 206); without a view it goes to (0, 6).
    const QPoint click = view ? view->mapToGlobal(point.toPoint()) : QPoint(0, 0);
    card->move(click + QPoint(0, 6));
    card->show();
    // The old card is hidden and deleted here, before the pointer moves on, because its own timer
    // leaves a card alone once it is no longer current.
    if (current) {
        current->hide();
        current->deleteLater();
    }
    current = card;
}

// Transport errors, invalid UTF-8, unreadable rows and unknown statuses all take the retry path.
// Only a found word or the unsupported status settles the lookup at once.
void answered(const QString& word, QPointF point, QPointer<QWidget> view, const HttpOutcome& out) {
    if (out.error) return failToast(word, point, view);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString body = utf8(out.body);
    // Asked only after the text has been made, since decoding happens on conversion to QString.
    if (utf8.hasError()) return failToast(word, point, view);
    const std::optional<TrAnswer> answer = trParseFirstChunk(body);
    if (!answer) return failToast(word, point, view);
    if (trIsFound(answer->status)) return showCard(word, answer->meaning, point, view);
    if (answer->status == QStringLiteral("타")) return UserNotice::toast(TrText::unsupported, 3);
    failToast(word, point, view);
}

} // namespace

TrPopoverPanel::TrPopoverPanel(const QString& w, const QString& m)
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), word(w), meaning(m) {
    // The card must not take the focus from the note being typed in; the button's NoFocus policy
    // serves the same end.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("trCard"));
    setFixedSize(cardWidth, cardHeight);
    setStyleSheet(
        QStringLiteral("#trCard { background: rgba(252, 247, 235, 250); border: 1px solid rgb(201, 168, 97); "
                       "border-radius: 10px; } QLabel { background: transparent; color: #222; }"));

    auto* wordLabel = makePlainLabel(word, this);
    QFont bold = wordLabel->font();
    bold.setPixelSize(13);
    bold.setBold(true);
    wordLabel->setFont(bold);
    // Offsets are counted from the card's bottom edge: with a height of 88 the word starts at 8,
    // the meaning at 24 and the button at 64. Both side margins are 12, as 12 + 236 + 12 = 260.
    wordLabel->setGeometry(12, cardHeight - 62 - 18, 236, 18);

    auto* meaningLabel = makePlainLabel(meaning, this);
    QFont plain = meaningLabel->font();
    plain.setPixelSize(12);
    meaningLabel->setFont(plain);
    meaningLabel->setWordWrap(true);
    meaningLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    meaningLabel->setGeometry(12, cardHeight - 30 - 34, 236, 34); // two lines of 12 px

    vocabButton = new QPushButton(TrText::vocabButton, this);
    QFont small = vocabButton->font();
    small.setPixelSize(11);
    vocabButton->setFont(small);
    vocabButton->setFlat(true);
    vocabButton->setFocusPolicy(Qt::NoFocus);
    vocabButton->setGeometry(12, cardHeight - 4 - 20, 236, 20);
    connect(vocabButton, &QPushButton::clicked, this, &TrPopoverPanel::vocabTapped);

    // With the card as its context, the timer is dropped if the card is destroyed first.
    QTimer::singleShot(StickyTr::cardLifetimeMs, this, [this] {
        // A card already replaced by a newer one is gone; only the current one closes here.
        if (current != this) return;
        current = nullptr;
        hide();
        deleteLater();
    });
}

void TrPopoverPanel::vocabTapped() {
    // The mark is set before the request goes out, so further clicks on this card send nothing.
    if (checked) return;
    checked = true;
    if (vocabButton) vocabButton->setText(TrText::vocabChecked);
    StickyTr::addToVocab(word, meaning);
}

namespace StickyTr {

// True means a word was found and handed to lookup, not that a translation will appear. Words of a
// single character are passed over.
bool handleWordTap(StickyController* note, QPointF viewportPoint) {
    if (!note || !note->textView) return false;
    NoteTextView* view = note->textView;
    const QString text = view->text();
    const int index = view->cursorForPosition(viewportPoint.toPoint()).position();
    // The end of the text is just past its last word: a click there finds it like one past any
    // other word's end.
    if (index > text.size()) return false;
    const std::optional<QString> word = wordAt(text, index);
    if (!word || graphemeCount(*word) < 2) return false;
    // The viewport goes along, not the text view, because the point is in viewport coordinates and
    // is mapped to the screen from there.
    lookup(*word, viewportPoint, QPointer<QWidget>(view->viewport()));
    return true;
}

void lookup(const QString& word, QPointF point, QPointer<QWidget> view) {
    // Read afresh on every call, so a retry uses the token of that moment and ends in the login
    // notice if there is none. Each try also gets a new request id.
    const std::optional<QString> token = LumoraSession::shared().token;
    if (!token) {
        UserNotice::toast(TrText::loginNeeded, 3);
        return;
    }
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const LumoraTrAPI::Sent sent = LumoraTrAPI::lookup(
        LumoraTrAPI::standardEndpoint(), *token, trBuildBatchBody(word, TrText::targetLang, requestId),
        [word, point, view](const HttpOutcome& out) {
            onMainThread([word, point, view, out] { answered(word, point, view, out); });
        });
    // A token that cannot be sent fails like a lookup that found no server; an unusable address is
    // silent.
    if (sent == LumoraTrAPI::Sent::unsafeToken) failToast(word, point, view);
}

void addToVocab(const QString& word, const QString& meaning) {
    const std::optional<QString> token = LumoraSession::shared().token;
    if (!token) return;
    const LumoraTrAPI::Sent sent = LumoraTrAPI::addToVocab(
        LumoraTrAPI::standardEndpoint(), *token, trVocabBody(word, meaning), [](const HttpOutcome& out) {
            // A status from 1 to 299 counts as saved: 201 does, while 0 and 404 do not. Only this
            // result crosses to the main thread, not the whole reply.
            const bool saved = !out.error && out.status > 0 && out.status < 300;
            onMainThread([saved] { UserNotice::toast(saved ? TrText::vocabSaved : TrText::vocabFailed, 2); });
        });
    if (sent == LumoraTrAPI::Sent::unsafeToken) UserNotice::toast(TrText::vocabFailed, 2);
}

// Null before the first card and again once the current one has expired. The card still owns
// itself, so callers must not delete it or keep the pointer.
TrPopoverPanel* currentCard() {
    return current;
}

} // namespace StickyTr
