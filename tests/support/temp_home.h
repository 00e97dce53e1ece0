#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// Points HOME and the XDG folders at a fresh temporary folder for as long as it lives, so a test
// never reads or writes the user's notes, settings or keychain.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString dataHome() const;   // $XDG_DATA_HOME
    QString configHome() const; // $XDG_CONFIG_HOME
    QString appDataDir() const; // $XDG_DATA_HOME/ZovidaRodode

private:
    QTemporaryDir dir_;
    QMap<QByteArray, QByteArray> saved_;
    QList<QByteArray> unset_;
};
