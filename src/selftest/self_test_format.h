#pragma once

#include <QString>
#include <QStringList>

// Values inside check labels, written the way the labels expect them: 18.0, ["TB"], [].
QString labelNumber(double v);
QString labelList(const QStringList& items);
