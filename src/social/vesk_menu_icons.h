#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The envelope menu's symbols, painted here like the header's own (`symbolIcon`): "message",
// "wonsign.circle", "note.text", "arrowshape.turn.up.left",
// "person.crop.circle.badge.exclamationmark". Any other name gives the header's symbol of that name.
QIcon veskMenuIcon(const QString& name, const QColor& tint, double pointSize);
