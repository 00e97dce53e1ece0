// Starts a terminal command that would run for long (two sleeps of the given text in its group),
// then quits the application while it runs. With "background" the command starts the sleep and a
// busy loop as background jobs and ends at once; the application quits once its output is in. With
// "end-process" the quit is the application's own: the process ends without the teardown.
#include "app/quit.h"
#include "modes/terminal_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString sleep = app.arguments().value(1, QStringLiteral("sleep 45678"));
    if (app.arguments().value(2) == QLatin1String("background")) {
        터미널실행(QDir::homePath(), sleep + " & yes " + sleep.section(' ', 1) + " >/dev/null &", 10,
                   [](const QString&, const std::optional<QString>&) {
                       std::printf("finished\n");
                       std::fflush(stdout);
                       QCoreApplication::quit();
                   });
        return QCoreApplication::exec();
    }
    터미널실행(QDir::homePath(), sleep + " & " + sleep, 60,
               [](const QString&, const std::optional<QString>&) { std::printf("finished early\n"); });
    const bool endNow = app.arguments().value(2) == QLatin1String("end-process");
    QTimer::singleShot(600, &app, [endNow] {
        std::printf("running\n");
        if (endNow) endProcess(0);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
