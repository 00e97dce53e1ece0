#pragma once

#include <QLocale>

class QCoreApplication;

// Loads Qt's own Korean texts (the text field's context menu, standard dialogs and buttons) into the
// application, from Qt's translations folder. The interface is Korean whatever the system language,
// so Qt's texts are too. Returns whether Qt's translations were found.
bool installQtTranslations(QCoreApplication& app,
                           const QLocale& locale = QLocale(QLocale::Korean, QLocale::SouthKorea));
