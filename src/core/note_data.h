#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// One note as stored in the note file. Fields 1 to 11 are required; the rest are optional and
// "absent" is distinct from every value (false, 0 and "" included).
struct NoteData {
    QString id;
    QString text;
    double r = 0, g = 0, b = 0, a = 1;
    QString displayUUID;
    double offsetX = 0, offsetY = 0;
    double width = 0, height = 0;

    std::optional<double> fontSize;
    std::optional<QStringList> links;
    std::optional<double> updatedAt;
    std::optional<bool> chatActive;
    std::optional<qint64> spaceID;
    std::optional<qint64> spaceOrderIndex;
    std::optional<bool> collapsed;
    std::optional<double> expandedHeight;
    std::optional<bool> containsPrivateProfile;
    std::optional<bool> terminalActive;
    std::optional<QString> terminalCWD;
    std::optional<QString> setName;

    friend bool operator==(const NoteData&, const NoteData&) = default;
};
