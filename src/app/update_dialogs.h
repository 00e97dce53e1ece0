#pragma once

#include <QString>
#include <functional>

class QMessageBox;

// The self-update's message boxes: on top, plain text (release notes and failure texts come from
// elsewhere), not modal, so the notes stay usable while one is up. Each deletes itself when closed.

// A one-button message: `title` as its text, `body` as the informative text, one "확인".
QMessageBox* showUpdateMessage(const QString& title, const QString& body);

// "지금 업데이트" / "나중에". `answer` runs once: true only for "지금 업데이트"; Escape or a close is
// "나중에". A silent prompt comes by itself: it shows without taking the keyboard and has no default
// button, so a Return meant for a note never starts an update.
QMessageBox* showUpdatePrompt(const QString& title, const QString& text, bool silent,
                              std::function<void(bool updateNow)> answer);
