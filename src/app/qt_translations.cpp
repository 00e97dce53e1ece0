#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtTranslations(QCoreApplication& app, const QLocale& locale) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool base = false;
    // "qt" gathers the modules' catalogues where a distribution ships it; "qtbase" holds the widgets'.
    for (const char* name : {"qtbase", "qt"}) {
        auto* t = new QTranslator(&app);
        if (t->load(locale, QString::fromLatin1(name), QStringLiteral("_"), folder) &&
            app.installTranslator(t)) {
            base = base || qstrcmp(name, "qtbase") == 0;
            continue;
        }
        delete t;
    }
    return base;
}
