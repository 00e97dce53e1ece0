#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtTranslations(QCoreApplication& app, const QLocale& locale) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qtbase" holds the widgets' texts. "qt" gathers every module's catalogue and pulls in "qtbase"
    // again, so it is only the fallback for a distribution that ships nothing else.
    for (const char* name : {"qtbase", "qt"}) {
        auto* t = new QTranslator(&app);
        if (t->load(locale, QString::fromLatin1(name), QStringLiteral("_"), folder) &&
            app.installTranslator(t))
            return true;
        delete t;
    }
    return false;
}
