#pragma once

#include <QByteArray>
#include <QJsonDocument>

// Qt's JSON reader takes a U+FEFF that begins a string or a key for a byte-order mark and drops it;
// the same character written as an escape is kept. Text from the cloud, the keychain and our own
// files goes through here so that a note starting with U+FEFF keeps every character.
QJsonDocument readJsonKeepingFeff(const QByteArray& json, QJsonParseError* error = nullptr);
