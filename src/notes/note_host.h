#pragma once

#include "notes/screen_rect.h"
#include "notes/screens.h"

#include <QObject>
#include <QString>
#include <optional>

class StickyController;

// What a note asks of the application that owns it: the few delegate operations a note may call.
// The application delegate is the one host; a note keeps only a weak reference to it.
class NoteHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void scheduleSave() = 0;
    virtual void scheduleCloudSave() = 0;
    virtual StickyController* note(const QString& id) const = 0;
    // The user closes a note: an empty one goes at once, any other after a confirmation.
    virtual void removeNote(StickyController* c) = 0;
    virtual std::optional<ScreenInfo> screenContaining(ScreenPoint p) const = 0;
};
