#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Fixed tables of the note modes, built once at start-up before the first window opens.

// The line marker with which a terminal command reports its final working folder.
extern const QString 터미널CWD마커;
// Commands refused by terminal mode (they need a terminal of their own).
extern const QStringList 터미널대화형명령;
// Interpreters among them, allowed only when given arguments.
extern const QStringList 터미널REPL계열;

struct ProfileQuestion {
    QString category;
    QString text;
};

extern const QStringList PROFILE_CATEGORIES;
extern const QList<ProfileQuestion> PROFILE_QUESTIONS;
extern const QSet<QString> PROFILE_STOPWORDS;
