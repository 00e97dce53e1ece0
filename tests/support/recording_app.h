#pragma once

#include "app/app_delegate.h"
#include "core/palette.h"
#include "notes/sticky_controller.h"

#include <QStringList>

// The application delegate with its saves, notices and log-in counted instead of carried out.
class RecordingApp : public AppDelegate {
public:
    int saves = 0, cloudSaves = 0, loginShown = 0;
    QStringList notices;
    void scheduleSave() override { ++saves; }
    void scheduleCloudSave() override { ++cloudSaves; }
    void notifyUser(const QString& message, StickyController*) override { notices << message; }
    void presentLoginWindow() override { ++loginShown; }

    StickyController* add(const QString& id, const QString& text, ScreenRect frame = {100, 100, 240, 200}) {
        NoteInit init;
        init.id = id;
        init.fields.color = PALETTE[0].color;
        init.frame = frame;
        init.text = text;
        init.app = this;
        init.updatedAt = 1000;
        auto* c = new StickyController(init);
        notes.append(c);
        return c;
    }
};
