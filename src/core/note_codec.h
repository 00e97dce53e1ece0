#pragma once

#include "core/note_data.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// The JSON form of NoteData and of the note file (a top-level array of note objects).
//
// Decoding is strict: every required key present and not null, every value of its exact JSON type
// (booleans only true/false, integers whole and within 64 signed bits, 3.0 included), only RFC 8259
// JSON in valid UTF-8; null in an optional key means absent; unknown keys are ignored. One bad
// note fails the whole file, so a partial list never reaches the windows.
//
// Encoding writes the eleven required fields always and an optional one only when present, never
// null, pretty-printed; every number reads back to the same double. A non-finite number fails the
// encoding with no bytes at all.
namespace NoteCodec {

struct DecodedNotes {
    bool ok = false;
    QList<NoteData> notes;
    QString error; // why decoding failed, in Korean; empty on success
};

struct DecodedNote {
    bool ok = false;
    NoteData note;
    QString error;
};

struct Encoded {
    bool ok = false;
    QByteArray json; // UTF-8; empty on failure
    QString error;
};

// The whole note file. An empty array decodes (ok, no notes); whether that is usable is the caller's.
DecodedNotes decodeNotes(QByteArrayView json);
// One note object on its own, by the same rules.
DecodedNote decodeNote(QByteArrayView json);

Encoded encodeNotes(const QList<NoteData>& notes);
Encoded encodeNote(const NoteData& note);

// Replaces every non-finite number of the note by its default, so that one damaged note cannot stop
// every later save: colour by the first palette colour (all four components), offsets by 0, size by
// 240 x 220, fontSize by 14, updatedAt by nowSeconds; a non-finite expandedHeight becomes absent.
// Returns the JSON keys it changed, for the caller to log; empty when the note was sound.
QStringList replaceNonFinite(NoteData& note, double nowSeconds);

} // namespace NoteCodec
