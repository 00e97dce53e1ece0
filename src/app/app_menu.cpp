#include "app/app_menu.h"

#include "core/palette.h"

#include <QSet>

namespace {

constexpr Qt::KeyboardModifiers cmd = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers opt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers ctl = Qt::MetaModifier;
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;

MenuEntry item(const QString& title, MenuCommand command, int key = 0, Qt::KeyboardModifiers mods = cmd,
               int tag = 0) {
    MenuEntry e;
    e.title = title;
    e.command = command;
    e.key = key;
    e.modifiers = key ? mods : Qt::NoModifier;
    e.tag = tag;
    return e;
}

MenuEntry hiddenItem(const QString& title, MenuCommand command, int key, Qt::KeyboardModifiers mods,
                     int tag = 0) {
    MenuEntry e = item(title, command, key, mods, tag);
    e.hidden = true;
    return e;
}

MenuEntry separator() {
    MenuEntry e;
    e.kind = MenuEntry::Kind::separator;
    return e;
}

MenuEntry submenu(const QString& title, QList<MenuEntry> items) {
    MenuEntry e;
    e.kind = MenuEntry::Kind::submenu;
    e.title = title;
    e.items = std::move(items);
    return e;
}

MenuEntry languageItem(const QString& title, MenuCommand command, bool checked) {
    MenuEntry e = item(title, command);
    e.checkable = true;
    e.checked = checked;
    return e;
}

QList<MenuEntry> applicationItems(const QString& phraseLang) {
    return {
        item(QStringLiteral("루모라 스티커"), MenuCommand::none),
        separator(),
        item(QStringLiteral("가리기"), MenuCommand::hide, Qt::Key_H),
        separator(),
        item(QStringLiteral("루모라 로그인…"), MenuCommand::presentLoginWindow),
        item(QStringLiteral("로그아웃"), MenuCommand::logoutAction),
        item(QStringLiteral("루모라 로그인 창…"), MenuCommand::presentLoginWindowController),
        separator(),
        item(QStringLiteral("지갑 스티커"), MenuCommand::openWalletSticker),
        item(QStringLiteral("클로드코드 리모트 스티커"), MenuCommand::openRemoteSticker),
        item(QStringLiteral("벡 채팅 스티커"), MenuCommand::openChatSticker),
        item(QStringLiteral("마을 행동 스티커"), MenuCommand::openVillageSticker),
        item(QStringLiteral("작업지시 스티커"), MenuCommand::openTaskSticker),
        separator(),
        item(QStringLiteral("지금 동기화"), MenuCommand::manualSync),
        item(QStringLiteral("확장 업로드…"), MenuCommand::presentUploadSticker),
        item(QStringLiteral("확장 마당 열기"), MenuCommand::openAddonHub),
        item(QStringLiteral("문제 신고…"), MenuCommand::presentReportMenu),
        item(QStringLiteral("업데이트 확인…"), MenuCommand::checkForUpdateManual),
        submenu(QStringLiteral("문구 언어 / Language"),
                {languageItem(QStringLiteral("한국어"), MenuCommand::setPhraseLangKO, phraseLang == "ko"),
                 languageItem(QStringLiteral("English"), MenuCommand::setPhraseLangEN, phraseLang == "en")}),
        separator(),
        item(QStringLiteral("종료"), MenuCommand::terminate, Qt::Key_Q),
    };
}

QList<MenuEntry> desktopItems() {
    QList<MenuEntry> items;
    for (int n = 1; n <= 16; ++n) {
        const int digit = n <= 9 ? n : n == 10 ? 0 : n - 10;
        const Qt::KeyboardModifiers mods = n <= 10 ? (ctl | cmd) : (ctl | shift | cmd);
        items.append(item(QStringLiteral("데스크톱 ") + QString::number(n),
                          MenuCommand::sendActiveNoteToDesktop, Qt::Key_0 + digit, mods, n));
    }
    return items;
}

QList<MenuEntry> colourItems() {
    QList<MenuEntry> items;
    for (int i = 1; i <= 9 && i <= int(PALETTE.size()); ++i)
        items.append(item(QString::fromUtf8(PALETTE[i - 1].name), MenuCommand::paletteShortcut, Qt::Key_0 + i,
                          opt | cmd, i));
    return items;
}

QList<MenuEntry> sizeAndPlaceItems() {
    const int arrows[4] = {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down};
    const char* resizeTitles[4] = {"넓히기 (오른쪽)", "좁히기 (왼쪽)", "높이기 (위)", "낮추기 (아래)"};
    const char* moveTitles[4] = {"오른쪽으로 이동", "왼쪽으로 이동", "위로 이동", "아래로 이동"};
    const int snapKeys[4] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
    const char* snapTitles[4] = {"왼쪽 절반", "오른쪽 절반", "최대화", "원래대로"};
    QList<MenuEntry> items;
    for (int t = 1; t <= 4; ++t)
        items.append(item(QString::fromUtf8(resizeTitles[t - 1]), MenuCommand::resizeShortcut, arrows[t - 1],
                          ctl | opt, t));
    for (int t = 1; t <= 4; ++t)
        items.append(hiddenItem(QStringLiteral("크기 미세조절"), MenuCommand::resizeShortcut, arrows[t - 1],
                                ctl | opt | shift, t));
    items.append(separator());
    for (int t = 1; t <= 4; ++t)
        items.append(item(QString::fromUtf8(moveTitles[t - 1]), MenuCommand::moveShortcut, arrows[t - 1],
                          opt | cmd, t));
    for (int t = 1; t <= 4; ++t)
        items.append(hiddenItem(QStringLiteral("이동 미세조절"), MenuCommand::moveShortcut, arrows[t - 1],
                                opt | shift | cmd, t));
    items.append(separator());
    for (int t = 1; t <= 4; ++t)
        items.append(item(QString::fromUtf8(snapTitles[t - 1]), MenuCommand::snapShortcut, snapKeys[t - 1],
                          ctl | opt | cmd, t));
    return items;
}

QList<MenuEntry> noteItems() {
    return {
        item(QStringLiteral("새 메모"), MenuCommand::newNoteAction, Qt::Key_N),
        item(QStringLiteral("메모 닫기"), MenuCommand::closeFrontNote, Qt::Key_W),
        separator(),
        item(QStringLiteral("글자/상단바 크게"), MenuCommand::biggerFont, Qt::Key_Plus),
        hiddenItem(QStringLiteral("글자/상단바 크게"), MenuCommand::biggerFont, Qt::Key_Equal, cmd),
        item(QStringLiteral("글자/상단바 작게"), MenuCommand::smallerFont, Qt::Key_Minus),
        separator(),
        submenu(QStringLiteral("데스크톱으로 보내기"), desktopItems()),
        separator(),
        item(QStringLiteral("말아올리기"), MenuCommand::rollupShortcut, Qt::Key_R, shift | cmd,
             rollupItemTag),
        submenu(QStringLiteral("배경색"), colourItems()),
        item(QStringLiteral("다음 색으로 순환"), MenuCommand::cycleColorForward, Qt::Key_C, opt | cmd),
        separator(),
        item(QStringLiteral("파일 첨부…"), MenuCommand::attachShortcut, Qt::Key_A, shift | cmd),
        item(QStringLiteral("스티커로 붙이기…"), MenuCommand::sendStickerShortcut, Qt::Key_S, shift | cmd),
        separator(),
        item(QStringLiteral("루모라 채팅 활성"), MenuCommand::toggleChatActiveShortcut, Qt::Key_K,
             shift | cmd, chatItemTag),
        item(QStringLiteral("오늘의 문구 채택"), MenuCommand::adoptDailyGreetingAction, Qt::Key_Y,
             shift | cmd),
        item(QStringLiteral("다음 문구"), MenuCommand::nextGreetingAction, Qt::Key_Period, shift | cmd),
        item(QStringLiteral("이전 문구"), MenuCommand::prevGreetingAction, Qt::Key_Comma, shift | cmd),
        item(QStringLiteral("나를 기록하기 (질문응답)"), MenuCommand::toggleProfileActiveShortcut, Qt::Key_Q,
             shift | cmd, profileItemTag),
        item(QStringLiteral("저장된 답변 펼쳐보기"), MenuCommand::openProfileDumpAction),
        item(QStringLiteral("나의 특성 요약"), MenuCommand::openProfileSummaryAction),
        submenu(QStringLiteral("크기·위치"), sizeAndPlaceItems()),
    };
}

QList<MenuEntry> editItems() {
    return {
        item(QStringLiteral("실행 취소"), MenuCommand::undo, Qt::Key_Z),
        item(QStringLiteral("다시 실행"), MenuCommand::redo, Qt::Key_Z, shift | cmd),
        separator(),
        item(QStringLiteral("잘라내기"), MenuCommand::cut, Qt::Key_X),
        item(QStringLiteral("복사"), MenuCommand::copy, Qt::Key_C),
        item(QStringLiteral("붙여넣기"), MenuCommand::paste, Qt::Key_V),
        item(QStringLiteral("전체 선택"), MenuCommand::selectAll, Qt::Key_A),
    };
}

void collectKeyed(const QList<MenuEntry>& items, QList<MenuEntry>& out) {
    for (const MenuEntry& e : items) {
        if (e.kind == MenuEntry::Kind::submenu)
            collectKeyed(e.items, out);
        else if (e.key != 0)
            out.append(e);
    }
}

QString keyName(int key) {
    switch (key) {
    case Qt::Key_Up:
        return QStringLiteral("up");
    case Qt::Key_Down:
        return QStringLiteral("down");
    case Qt::Key_Left:
        return QStringLiteral("left");
    case Qt::Key_Right:
        return QStringLiteral("right");
    default:
        return QKeySequence(key).toString(QKeySequence::PortableText);
    }
}

} // namespace

QKeySequence MenuEntry::shortcut() const {
    if (key == 0) return {};
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

QList<MenuEntry> applicationMenuTable(const QString& phraseLang) {
    return {
        submenu(QStringLiteral("루모라 스티커"), applicationItems(phraseLang)),
        submenu(QStringLiteral("메모"), noteItems()),
        submenu(QStringLiteral("편집"), editItems()),
    };
}

QList<MenuEntry> keyedEntries(const QList<MenuEntry>& menus) {
    QList<MenuEntry> out;
    collectKeyed(menus, out);
    return out;
}

QString keyCombo(const QString& key, QStringList modifierNames) {
    modifierNames.sort();
    return modifierNames.join(u'+') + u'+' + key.toLower();
}

QString keyCombo(QKeyCombination k) {
    const Qt::KeyboardModifiers m = k.keyboardModifiers();
    QStringList names;
    if (m & Qt::ControlModifier) names << QStringLiteral("cmd");
    if (m & Qt::MetaModifier) names << QStringLiteral("ctrl");
    if (m & Qt::AltModifier) names << QStringLiteral("option");
    if (m & Qt::ShiftModifier) names << QStringLiteral("shift");
    return keyCombo(keyName(k.key()), names);
}

QString keyCombo(const MenuEntry& e) {
    return keyCombo(QKeyCombination(e.modifiers, Qt::Key(e.key)));
}

int duplicateCount(const QStringList& combos) {
    return int(combos.size() - QSet<QString>(combos.begin(), combos.end()).size());
}
