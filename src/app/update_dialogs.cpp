#include "app/update_dialogs.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <algorithm>

namespace {
// The button box makes its first accepting button the default at every show of its own, a restore
// from the task bar included (its children are shown before it). This lets it, then takes the
// default back.
class NoDefaultOnShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || inside_) return false;
        inside_ = true;
        watched->event(event);
        inside_ = false;
        for (QPushButton* button : watched->findChildren<QPushButton*>())
            button->setDefault(false);
        return true;
    }

private:
    bool inside_ = false;
};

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

// Release notes can run to hundreds of lines: past a screenful they scroll inside a box of bounded
// height, so that the buttons stay on screen.
void boundInformativeText(QMessageBox* box) {
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!label || !grid) return;
    const int lines = int(box->informativeText().count(u'\n')) + 1;
    if (lines <= 12 && box->informativeText().size() <= 1200) return;
    const int index = grid->indexOf(label);
    if (index < 0) return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    grid->removeWidget(label);
    auto* scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("update_notes"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    label->setWordWrap(true);
    scroll->setWidget(label);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().height() / 2 : 300;
    const int lineHeight = label->fontMetrics().lineSpacing();
    scroll->setFixedHeight(std::clamp(lineHeight * 16, lineHeight * 4, std::max(room, lineHeight * 4)));
    scroll->setMinimumWidth(std::min(480, screen ? screen->availableGeometry().width() - 80 : 480));
    grid->addWidget(scroll, row, column, rows, columns);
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
    boundInformativeText(box);
    if (silent) {
        // In a dialog a focused button becomes the default one: neither may take a Return.
        now->setAutoDefault(false);
        later->setAutoDefault(false);
        box->setDefaultButton(static_cast<QPushButton*>(nullptr));
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        if (auto* buttons = box->findChild<QDialogButtonBox*>())
            buttons->installEventFilter(new NoDefaultOnShow(buttons));
        // A click on the prompt makes it active; the keyboard's focus then rests on its title, so
        // that Space answers only once a button has been chosen (Tab, or a click on the button).
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            label->setFocusPolicy(Qt::StrongFocus);
            label->setFocus();
        }
    } else {
        box->setDefaultButton(now);
    }
    QObject::connect(box, &QDialog::finished, box, [box, now, answer = std::move(answer)](int) mutable {
        if (!answer) return;
        const auto once = std::exchange(answer, nullptr);
        once(box->clickedButton() == now);
    });
    showOnTop(box);
    box->raise();
    if (!silent) box->activateWindow();
    return box;
}
