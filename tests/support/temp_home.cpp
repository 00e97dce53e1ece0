/*
 * Redirects the environment to a temporary folder: the constructor sorts kVars into saved and
 * unset before overwriting them, and the destructor replays both lists, so a nested instance hands
 * back the outer one's values.
 */
#include "temp_home.h"

#include <QDir>
#include <QFile>

namespace {
const char* const kVars[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
}

TempHome::TempHome() {
    for (const char* v : kVars) {
        // An unset variable is kept apart from an empty one, so the destructor removes it instead
        // of leaving it empty.
        if (qEnvironmentVariableIsSet(v))
            saved_.insert(v, qgetenv(v));
        else
            unset_.append(v);
    }
    const QString root = dir_.path();
    QDir(root).mkpath("data");
    QDir(root).mkpath("config");
    QDir(root).mkpath("cache");
    QDir(root).mkpath("runtime");
    // The XDG specification wants the runtime folder open to its owner alone (0700).
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
}

TempHome::~TempHome() {
    for (auto it = saved_.cbegin(); it != saved_.cend(); ++it)
        qputenv(it.key().constData(), it.value());
    for (const QByteArray& v : unset_)
        qunsetenv(v.constData());
}

QString TempHome::dataHome() const {
    return dir_.path() + "/data";
}
QString TempHome::configHome() const {
    return dir_.path() + "/config";
}
QString TempHome::appDataDir() const {
    return dataHome() + "/ZovidaRodode";
}
