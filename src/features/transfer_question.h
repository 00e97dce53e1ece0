#pragma once

#include "core/unsettled_transfers.h"

#include <QPointer>
#include <functional>

class QMessageBox;
class QWidget;

enum class TransferChoice { repeat, fresh, none };

// Asks whether a press repeats an unconfirmed transfer or is a new one, without blocking: the box
// stands over `near` (which takes no input meanwhile) and `answer` runs once, with `none` when the box
// is cancelled or closed. Whoever asked closes the box when the question no longer stands.
QPointer<QMessageBox> askRepeatOrNew(QWidget* near, const WalletIntent& intent,
                                     std::function<void(TransferChoice)> answer);
