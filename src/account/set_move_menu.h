#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// One set a note can be moved to from its link menu.
struct SetMoveEntry {
    QString title;
    std::optional<QString> setName; // none: the shared set
    bool checked = false;           // the note is in this set now
    friend bool operator==(const SetMoveEntry&, const SetMoveEntry&) = default;
};

// The sets offered to a note: the shared set, this computer's set, then the loaded sets in their
// stored order without this computer's, each once. A set named "" is the shared set; a note in a set
// not offered here has no entry checked.
QList<SetMoveEntry> setMoveEntries(const std::optional<QString>& noteSet,
                                   const std::optional<QString>& hostSet, const QStringList& loaded);

// The name typed for a new set, trimmed of blanks and tabs at both ends, when the set-name rule takes it.
std::optional<QString> newSetNameFrom(const QString& typed);
// Why a typed name was not taken.
inline const QString invalidSetNameText =
    QStringLiteral("세트 이름이 유효하지 않습니다(영숫자·한글, 16자 이하)");

// The prompt for a new set's name: a small window held above the note it was opened from, without
// blocking the other notes. "만들기" (and Return) hands a name the set-name rule takes to `create`,
// then the window closes; a name it refuses keeps the window open with what was typed and the
// reason. "취소" and Escape close it. Labels show their text as it is.
class NewSetPrompt : public QDialog {
    Q_OBJECT
public:
    NewSetPrompt(QWidget* above, std::function<void(const QString& typed)> create);
    // The open prompt of that window, brought forward, or a new one.
    static NewSetPrompt* present(QWidget* above, std::function<void(const QString& typed)> create);

    QLineEdit* field = nullptr;
    QLabel* reason = nullptr; // hidden until a name is refused
    QPushButton* createButton = nullptr;
    QPushButton* cancelButton = nullptr;

private:
    std::function<void(const QString&)> create_;
};
