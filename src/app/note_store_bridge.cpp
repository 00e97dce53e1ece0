#include "app/note_store_bridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

std::optional<QList<NoteData>> loadNoteRecords(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto list = decodeNoteRecords(f.readAll());
    if (!list || list->isEmpty())
        return std::nullopt;
    return list;
}

std::optional<QList<NoteData>> decodeNoteRecords(const QByteArray& bytes) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isArray())
        return std::nullopt;
    QList<NoteData> out;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        NoteData d;
        d.id = o["id"].toString();
        d.text = o["text"].toString();
        d.r = o["r"].toDouble();
        d.g = o["g"].toDouble();
        d.b = o["b"].toDouble();
        d.a = o["a"].toDouble();
        d.displayUUID = o["displayUUID"].toString();
        d.offsetX = o["offsetX"].toDouble();
        d.offsetY = o["offsetY"].toDouble();
        d.width = o["width"].toDouble();
        d.height = o["height"].toDouble();
        if (o.contains("fontSize"))
            d.fontSize = o["fontSize"].toDouble();
        if (o.contains("links"))
            d.links = o["links"].toVariant().toStringList();
        if (o.contains("updatedAt"))
            d.updatedAt = o["updatedAt"].toDouble();
        out.append(d);
    }
    return out;
}

std::optional<QByteArray> encodeNoteRecords(const QList<NoteData>& records) {
    QJsonArray arr;
    for (const NoteData& d : records) {
        QJsonObject o{{"id", d.id},           {"text", d.text},       {"r", d.r},
                      {"g", d.g},             {"b", d.b},             {"a", d.a},
                      {"displayUUID", d.displayUUID}, {"offsetX", d.offsetX}, {"offsetY", d.offsetY},
                      {"width", d.width},     {"height", d.height}};
        if (d.fontSize)
            o["fontSize"] = *d.fontSize;
        if (d.links)
            o["links"] = QJsonArray::fromStringList(*d.links);
        if (d.updatedAt)
            o["updatedAt"] = *d.updatedAt;
        arr.append(o);
    }
    return QJsonDocument(arr).toJson();
}

bool saveNoteRecords(const QString& path, const QList<NoteData>& records) {
    const auto bytes = encodeNoteRecords(records);
    if (!bytes)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(*bytes);
    return f.commit();
}
