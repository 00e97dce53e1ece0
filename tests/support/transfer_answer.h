#pragma once

#include "core/clock.h"
#include "features/transfer_question.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTest>

// Answers an open question of a paying window by its button's text, as a click would once the user
// could read it: on screen, and the clock past the reading delay.
inline bool answerTransferQuestion(const QPointer<QMessageBox>& box, const QString& label,
                                   VirtualClock& clock) {
    if (!box || !QTest::qWaitForWindowExposed(box)) return false;
    clock.advance(transferQuestionReadingSeconds);
    for (QAbstractButton* b : box->buttons())
        if (b->text() == label && b->isEnabled()) {
            b->click();
            return true;
        }
    return false;
}
