// Runs one update installation in a process of its own, so a test can run it where the folder of
// the running program is read-only. Usage: zovida_install_child FILE DIGEST VERSION SHA256 APPIMAGE
// DOWNLOADS TEMP TRIAL; prints the end ("relaunch", "handOff", "notAnImage") and where the file is.
#include "update/update_install.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 9) return 2;
    UpdateInstallRequest r;
    r.file = a[1];
    r.digest = a[2];
    r.version = a[3];
    r.sha256 = a[4];
    r.appImage = a[5];
    r.downloadsDir = a[6];
    r.tempDir = a[7];
    r.trialPath = a[8];
    r.architecture = QStringLiteral("x86_64");
    const UpdateInstallOutcome out = installUpdate(r);
    const char* end = out.end == UpdateInstallOutcome::End::relaunch  ? "relaunch"
                      : out.end == UpdateInstallOutcome::End::handOff ? "handOff"
                                                                      : "notAnImage";
    std::printf("%s\n%s\n", end, qPrintable(out.placedPath));
    return 0;
}
