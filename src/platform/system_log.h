#pragma once

#include <QString>

// The system log: syslog(3) and standard error.
void systemLog(const QString& line);
