// "--터미널데모": one terminal note driven as a user would type into it, then a picture of it.
#include "app/app_delegate.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "notes/text_origin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageWriter>
#include <QPixmap>
#include <QTextCursor>
#include <QTimer>
#include <cstdio>

namespace {

// Keeps the main thread's event loop turning for the given time, in short slices.
void 펌프(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void print(const QString& text) {
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void appendTyped(StickyController* note, const QString& text) {
    QTextCursor end = note->textView->textCursor();
    end.movePosition(QTextCursor::End);
    end.insertText(text, usersFormat(note->textView->currentCharFormat()));
    note->textView->setTextCursor(end);
}

} // namespace

int AppDelegate::runTerminalDemo(const QString& outPath) {
    NoteInit init;
    init.id = QStringLiteral("T터미널데모");
    init.fields.color = PALETTE[0].color;
    init.frame = {60, 60, 420, 460};
    init.fields.fontSize = 13;
    // No app: nothing the demonstration does is saved or pushed.
    StickyController note(init);
    note.window->setAttribute(Qt::WA_ShowWithoutActivating);
    note.window->show();
    note.window->raise();

    double elapsed = 0;
    const QStringList typed = {QStringLiteral("터미널"),      QStringLiteral("echo 루모라 && pwd"),
                               QStringLiteral("cd /tmp"),     QStringLiteral("pwd"),
                               QStringLiteral("sudo whoami"), QStringLiteral("sleep 30")};
    for (const QString& line : typed) {
        QElapsedTimer clock;
        clock.start();
        appendTyped(&note, line);
        if (note.profile.active)
            note.handleProfileEnter();
        else if (!note.handleTerminalEnter())
            note.handleChatEnter();
        appendTyped(&note, QStringLiteral("\n"));
        펌프(0.4);
        while (note.terminal.fetching)
            펌프(0.2);
        펌프(0.3);
        elapsed = double(clock.elapsed()) / 1000.0;
    }
    note.window->repaint();
    펌프(0.4);

    print(QStringLiteral("=== 노트 본문 ==="));
    print(note.textView->text());
    print(QStringLiteral("=== cwd=") + note.fields.terminalCWD + QStringLiteral(" · 제목=") +
          note.titleText() + QStringLiteral(" · sleep30 경과=") + QString::number(elapsed, 'f', 1) +
          QStringLiteral("s ==="));

    // The path is printed only for a picture that is really there; the reason otherwise goes to
    // standard error and the result stays 0.
    const QPixmap picture = note.window->grab();
    if (picture.isNull()) {
        std::fprintf(stderr, "스크린샷 실패: 창 그림을 만들 수 없습니다\n");
        return 0;
    }
    QImageWriter writer(outPath, "png");
    if (!writer.write(picture.toImage())) {
        std::fprintf(stderr, "스크린샷 실패: %s: %s\n", outPath.toUtf8().constData(),
                     writer.errorString().toUtf8().constData());
        return 0;
    }
    print(QStringLiteral("스크린샷: ") + outPath);
    return 0;
}
