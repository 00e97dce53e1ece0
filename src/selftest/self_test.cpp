#include "selftest/self_test.h"

#include "platform/system_log.h"

#include <cstdio>

void SelfTest::check(bool ok, const QString& label) {
    const QByteArray line = (QString::fromLatin1(ok ? "PASS " : "FAIL ") + label).toUtf8();
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
    if (!ok) allPass_ = false;
}

void SelfTest::notice(const QString& text) {
    systemLog(text);
}
