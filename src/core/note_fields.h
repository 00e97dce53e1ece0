#pragma once

#include "core/rgba.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

struct NoteData;

// What a note keeps besides its text, its place on screen and its times, held by the note as one
// value. Whatever caches or compares these compares the value, so a member added here is compared
// without a second list; the note file, the memo cloud's item and its signature name each member
// (a table test sets each in turn and follows it through all three).
struct SyncedNoteFields {
    Rgba color;
    double fontSize = 14;
    QSet<QString> links; // the ids of the notes linked to this one
    bool collapsed = false;
    std::optional<double> expandedHeight; // the height to unroll to
    std::optional<qint64> spaceID;        // the desktop the note is on
    std::optional<qint64> spaceOrderIndex;
    std::optional<QString> setName;

    friend bool operator==(const SyncedNoteFields&, const SyncedNoteFields&) = default;
};

// The part the memo cloud carries comes first, as a value of its own: the push scan keeps and
// compares only that part of every note, which keeps the scan to as few cache lines a note as it had.
struct NoteFields : SyncedNoteFields {
    // This computer's own: stored in the note file, never sent to the memo cloud.
    bool chatActive = false;
    bool terminalActive = false;
    // The note has held a profile question: never cleared, and the note never goes to the cloud.
    bool containsPrivateProfile = false;
    QString terminalCWD; // the folder of the next command while the terminal is on

    // A record's fields, with the defaults for what it leaves out.
    static NoteFields of(const NoteData& record);
    // Into a record as the note file stores them. The links keep the order of `linkOrder` while it
    // lists the same notes (a note read and saved unchanged is written as it was read).
    void storeIn(NoteData& record, const QStringList& linkOrder = {}) const;

    friend bool operator==(const NoteFields&, const NoteFields&) = default;
};
