#include "account/set_move_menu.h"

#include "core/note_set_names.h"
#include "core/text_rules.h"
#include "notes/plain_text_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

QList<SetMoveEntry> setMoveEntries(const std::optional<QString>& noteSet,
                                   const std::optional<QString>& hostSet, const QStringList& loaded) {
    // "" and none are the same set (one merge key), so both check the shared entry.
    const std::optional<QString> current = noteSet && !noteSet->isEmpty() ? noteSet : std::nullopt;
    QList<SetMoveEntry> entries{SetMoveEntry{SetNameRule::reserved, std::nullopt, !current}};
    if (hostSet)
        entries.append(
            {QStringLiteral("이 컴퓨터(") + *hostSet + QStringLiteral(")"), hostSet, current == hostSet});
    // A list written by hand or by an older copy may repeat a name: one entry each, so one check.
    QSet<QString> listed;
    for (const QString& name : loaded) {
        if (name.isEmpty() || name == hostSet || listed.contains(name)) continue;
        listed.insert(name);
        entries.append(SetMoveEntry{name, name, current == name});
    }
    return entries;
}

std::optional<QString> newSetNameFrom(const QString& typed) {
    const QString name = trimSpacesAndTabs(typed);
    if (!SetNameRule::isValid(name)) return std::nullopt;
    return name;
}

NewSetPrompt::NewSetPrompt(QWidget* above, std::function<void(const QString&)> create)
    : QDialog(above, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      create_(std::move(create)) {
    setObjectName(QStringLiteral("newSetPrompt"));
    setWindowTitle(QStringLiteral("새 세트"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Above its note only: every other note keeps taking clicks and keys.
    setModal(false);
    setWindowModality(Qt::NonModal);

    auto* message = makePlainLabel(QStringLiteral("새 세트 이름"), this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* info = makePlainLabel(QStringLiteral("영숫자·한글만, 16자 이하 (\"공용\"은 예약어)"), this);
    field = new QLineEdit(this);
    field->setFixedSize(200, 24);
    reason = makePlainLabel(invalidSetNameText, this);
    reason->setStyleSheet(QStringLiteral("color: #c0392b"));
    reason->hide();
    cancelButton = new QPushButton(QStringLiteral("취소"), this);
    cancelButton->setAutoDefault(false);
    createButton = new QPushButton(QStringLiteral("만들기"), this);
    createButton->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(createButton);
    auto* column = new QVBoxLayout(this);
    column->addWidget(message);
    column->addWidget(info);
    column->addWidget(field);
    column->addWidget(reason);
    column->addLayout(buttons);
    column->setSizeConstraint(QLayout::SetFixedSize);

    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(field, &QLineEdit::textEdited, reason, &QWidget::hide);
    connect(createButton, &QPushButton::clicked, this, [this] {
        const QString typed = field->text();
        if (!newSetNameFrom(typed)) {
            // Said here, beside what was typed, so it can be mended rather than typed again.
            reason->show();
            field->setFocus();
            return;
        }
        // Closed before the answer runs: what the answer shows comes up over the note, not this.
        const std::function<void(const QString&)> create = create_;
        accept();
        if (create) create(typed);
    });
    field->setFocus();
}

NewSetPrompt* NewSetPrompt::present(QWidget* above, std::function<void(const QString&)> create) {
    NewSetPrompt* prompt = nullptr;
    // A prompt answered a moment ago is closed and waits for its deletion: a new one then.
    if (above)
        for (NewSetPrompt* open : above->findChildren<NewSetPrompt*>(QString(), Qt::FindDirectChildrenOnly))
            if (open->isVisible()) prompt = open;
    if (!prompt) {
        prompt = new NewSetPrompt(above, std::move(create));
        if (above) {
            // Over the note's header, where the menu was.
            const QPoint at = above->mapToGlobal(QPoint(20, 28));
            prompt->move(at);
        }
    }
    prompt->show();
    prompt->raise();
    prompt->activateWindow();
    prompt->field->setFocus();
    return prompt;
}
