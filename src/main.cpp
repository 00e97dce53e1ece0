#include "app/app_main.h"

int main(int argc, char** argv) {
    return appMain(argc, argv);
}
