#pragma once

#include "core/clock.h"
#include "core/unsettled_transfers.h"

#include <QPointer>
#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

enum class TransferChoice { repeat, fresh, none };

// How long the question stands on screen before a choice counts: long enough to read its first words,
// as browsers hold their permission prompts.
inline constexpr double transferQuestionReadingSeconds = 1.0;
// The box says why its buttons wait, and then that they are ready.
inline const QString transferQuestionWaitText =
    QStringLiteral("버튼은 1초 뒤에 켜집니다 — 이 창이 뜰 때 누르던 클릭이나 키가 답으로 잘못 들어가지 "
                   "않게 기다립니다. 취소(Esc)는 바로 됩니다.");
inline const QString transferQuestionReadyText = QStringLiteral("이제 버튼을 누를 수 있습니다.");

// Asks whether a press repeats an unconfirmed transfer or is a new one, without blocking: the box
// stands over `near` (which takes no input meanwhile) and `answer` runs once, with `none` when the box
// is cancelled or closed. Its answers are held by `holdAnswersUntilRead` on `clock`. Whoever asked
// closes the box when the question no longer stands.
QPointer<QMessageBox> askRepeatOrNew(QWidget* near, const WalletIntent& intent, Clock& clock,
                                     std::function<void(TransferChoice)> answer);

// No input made before the user could read the box answers it, however late the program handles it:
// its buttons stay disabled, and the box says why, until it has been on screen for `seconds`; an
// input counts only when it was made after the box showed them ready (judged by the input event's
// own time where the window system gives one). A key or button pressed too early stays no answer
// while its presses follow each other closely (a double click, a held or hammered key, its release).
// Escape and the window frame's close cancel at any moment. Call before the box is shown.
void holdAnswersUntilRead(QMessageBox* box, Clock& clock, double seconds = transferQuestionReadingSeconds);
