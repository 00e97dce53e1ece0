#include "features/transfer_question.h"

#include "core/transfer_press.h"
#include "notes/plain_text_widgets.h"

#include <QMessageBox>
#include <QPushButton>

QPointer<QMessageBox> askRepeatOrNew(QWidget* near, const WalletIntent& intent,
                                     std::function<void(TransferChoice)> answer) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("송금 확인"), QString(),
                                QMessageBox::NoButton, near);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(near ? Qt::WindowModal : Qt::ApplicationModal);
    setPlainMessageText(*box, repeatQuestionText(intent));
    // Repeating can never pay twice: it is the default.
    QPushButton* repeat = box->addButton(repeatAnswerText, QMessageBox::AcceptRole);
    QPushButton* fresh = box->addButton(newAnswerText, QMessageBox::ActionRole);
    box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box->setDefaultButton(repeat);
    QObject::connect(box, &QMessageBox::finished, box, [box, repeat, fresh, answer = std::move(answer)] {
        const QAbstractButton* clicked = box->clickedButton();
        answer(clicked == repeat  ? TransferChoice::repeat
               : clicked == fresh ? TransferChoice::fresh
                                  : TransferChoice::none);
    });
    box->open();
    return box;
}
