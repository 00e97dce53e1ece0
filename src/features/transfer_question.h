#pragma once

#include "core/clock.h"
#include "core/unsettled_transfers.h"

#include <QPointer>
#include <functional>

class QDialog;
class QMessageBox;
class QWidget;

enum class TransferChoice { repeat, fresh, none };

// How long the question stands on screen before a choice counts: long enough to read its first words,
// as browsers hold their permission prompts.
inline constexpr double transferQuestionReadingSeconds = 1.0;

// Asks whether a press repeats an unconfirmed transfer or is a new one, without blocking: the box
// stands over `near` (which takes no input meanwhile) and `answer` runs once, with `none` when the box
// is cancelled or closed. Its answers are held by `holdAnswersUntilRead` on `clock`. Whoever asked
// closes the box when the question no longer stands.
QPointer<QMessageBox> askRepeatOrNew(QWidget* near, const WalletIntent& intent, Clock& clock,
                                     std::function<void(TransferChoice)> answer);

// No input that began before the user could read the box answers it: its buttons stay disabled until
// it has been on screen for `seconds` with no press on it (each press meanwhile starts the wait
// again, so a double click, a hammered or held key never reaches a button), and afterwards a key or
// mouse button already down before then (its auto-repeat, its release) is still no answer. Closing
// the box through its window frame stays possible. Call before the box is shown.
void holdAnswersUntilRead(QDialog* box, Clock& clock, double seconds = transferQuestionReadingSeconds);
