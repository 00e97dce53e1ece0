#pragma once

#include "core/sticker_feature_kind.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// A zovidarodode: URL split the way the handler reads it. Our own parser: Qt's URL class lower-cases
// the host, and the action is compared exactly, case and all.
struct SchemeURL {
    QString host;
    QString path;
    // Percent-decoded names and values in order; a name without "=" has no value.
    QList<QPair<QString, std::optional<QString>>> query;

    // The host when it is not empty, else the path without its leading and trailing slashes.
    QString action() const;
    // The value of the first item of that exact name; missing, or present without a value: the default.
    QString value(const QString& name, const QString& fallback) const;
};

// Nothing when the text is no URL: no scheme before ":", or a broken percent escape.
std::optional<SchemeURL> parseSchemeURL(const QString& text);

// What a URL asks of the application. Every refusal is a line for the system log and nothing more.
struct URLRequest {
    enum class Kind { feature, add, refused };
    Kind kind = Kind::refused;
    StickerFeatureKind featureKind = StickerFeatureKind::wallet; // feature: never confirm
    QString page;        // feature: "main" unless given; only "log" with "remote" has an effect
    QString text;        // add: the new note's text, plain data
    QString logLine;     // refused

    // The remote sticker's log page is opened after the sticker.
    bool opensRemoteLog() const { return kind == Kind::feature && featureKind == StickerFeatureKind::remote && page == "log"; }
};

URLRequest readURLRequest(const QString& text);
