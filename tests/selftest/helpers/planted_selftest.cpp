// The application with one failing check planted at the end of self-test group 2: shows how a run
// with a failure goes on and ends.
#include "app/app_main.h"

int main(int argc, char** argv) {
    return appMain(argc, argv, [](SelfTestTable& groups) {
        for (SelfTestGroup& group : groups) {
            if (group.index != 2) continue;
            group.run = [run = group.run](SelfTest& t) {
                run(t);
                t.check(false, QStringLiteral("심어둔 실패: 그룹 2 끝"));
            };
        }
    });
}
