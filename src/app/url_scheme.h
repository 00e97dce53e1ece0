#pragma once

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

// The five feature stickers the scheme can open, by their codes.
bool isFeatureSchemeCode(const QString& kind);

// What a URL asks of the application. Every refusal is a line for the system log and nothing more.
struct URLRequest {
    enum class Kind { feature, add, refused };
    Kind kind = Kind::refused;
    QString featureKind; // feature: wallet, remote, chat, village or task
    QString page;        // feature: "main" unless given; only "log" with "remote" has an effect
    QString text;        // add: the new note's text, plain data
    QString logLine;     // refused

    // The remote sticker's log page is opened after the sticker.
    bool opensRemoteLog() const { return kind == Kind::feature && featureKind == "remote" && page == "log"; }
};

URLRequest readURLRequest(const QString& text);
