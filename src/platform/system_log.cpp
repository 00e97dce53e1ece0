#include "platform/system_log.h"

#include <cstdio>
#include <syslog.h>

void systemLog(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    syslog(LOG_USER | LOG_NOTICE, "%s", utf8.constData());
    std::fprintf(stderr, "%s\n", utf8.constData());
}
