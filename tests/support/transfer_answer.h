#pragma once

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QString>

// Answers an open question of a paying window by its button's text, as a click would.
inline bool answerTransferQuestion(const QPointer<QMessageBox>& box, const QString& label) {
    if (!box) return false;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == label) {
            b->click();
            return true;
        }
    return false;
}
