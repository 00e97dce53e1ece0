#pragma once

#include <QSettings>
#include <memory>

// The user defaults: ~/.config/ZovidaRodode/ZovidaRodode.conf, resolved afresh at every call so a
// changed XDG_CONFIG_HOME (tests, the self-test's throw-away folder) is honoured. INI loses types:
// read numbers with toDouble(&ok) and check contains() for "never set".
std::unique_ptr<QSettings> userDefaults();
QString userDefaultsPath();
