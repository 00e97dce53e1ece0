#include "app/update_dialogs.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {
QMessageBox* plainBox(const QString& title, const QString& body) {
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(body);
    // The informative label guesses rich text by itself.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    return box;
}

// Set last: the box settles its own flags as it is built.
void showOnTop(QMessageBox* box) {
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
}
} // namespace

QMessageBox* showUpdateMessage(const QString& title, const QString& body) {
    QMessageBox* box = plainBox(title, body);
    box->addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    showOnTop(box);
    box->raise();
    box->activateWindow();
    return box;
}

QMessageBox* showUpdatePrompt(const QString& title, const QString& text, bool silent,
                              std::function<void(bool)> answer) {
    QMessageBox* box = plainBox(title, text);
    QPushButton* now = box->addButton(QStringLiteral("지금 업데이트"), QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(QStringLiteral("나중에"), QMessageBox::RejectRole);
    box->setEscapeButton(later);
    if (silent) {
        // In a dialog a focused button becomes the default one: neither may take a Return.
        now->setAutoDefault(false);
        later->setAutoDefault(false);
        box->setDefaultButton(static_cast<QPushButton*>(nullptr));
        box->setAttribute(Qt::WA_ShowWithoutActivating);
    } else {
        box->setDefaultButton(now);
    }
    QObject::connect(box, &QDialog::finished, box, [box, now, answer = std::move(answer)](int) mutable {
        if (!answer) return;
        const auto once = std::exchange(answer, nullptr);
        once(box->clickedButton() == now);
    });
    showOnTop(box);
    // The button box makes its first accepting button the default as it shows.
    if (silent) now->setDefault(false);
    box->raise();
    if (!silent) box->activateWindow();
    return box;
}
