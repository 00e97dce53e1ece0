#include "app/app_main.h"

#include <QApplication>

int appMain(int argc, char** argv) {
    QApplication app(argc, argv);
    return 0;
}
