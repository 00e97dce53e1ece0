#include "app/qt_translations.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>

// Qt's own texts show in Korean: the body's context menu and the standard dialog buttons. Needs the
// Qt translations package that the setup installs.
TEST(QtTranslations, QtsOwnTextsAreKorean) {
    ASSERT_TRUE(installQtTranslations(*qApp))
        << "Qt's Korean translations are missing (scripts/setup installs them)";
    QPlainTextEdit edit;
    edit.setPlainText("x");
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& t : texts) {
        SCOPED_TRACE(t.toStdString());
        EXPECT_FALSE(t.contains("Undo") || t.contains("Copy") || t.contains("Paste") ||
                     t.contains("Select All"));
    }
    EXPECT_TRUE(texts.join(' ').contains(QStringLiteral("복사")));

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), QStringLiteral("취소"));

    // Leave later tests in Qt's untranslated texts.
    for (QTranslator* t : qApp->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(t);
}
