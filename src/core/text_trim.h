#pragma once

#include <QString>

// Drops spaces and tabs at both ends; line breaks and other blanks stay (QString::trimmed would take
// them too).
QString trimSpacesAndTabs(const QString& text);
