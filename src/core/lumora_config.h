#pragma once

#include <QString>
#include <QStringList>

// Where each online service lives. A base comes from its environment variable when that is set and
// not empty (verbatim, no trimming), else from the built-in default; read once and fixed for the run.
namespace LumoraConfig {
QString veskBase();
QString memoBase();
QString cloudBase();
QString cloudPublicBase();
QString feedBase();
QString feedPublicBase();
// The identity service's web site (host name only): the legacy-account line and the sign-up link.
QString identitySiteHost();
// The product's download page, without a scheme: named where an update could not be downloaded.
QString downloadPageText();
QString appBase();
QString aiBase();
QString idpBase();
QString trBase();
QString remoteBase();
QString villageBase();

// The rule itself, over given values: the override when set and not empty, else the default.
QString baseFrom(const QByteArray* envValue, const QString& builtInDefault);

// User-defaults key of the phrase language.
inline constexpr const char* langKey = "lumora.sticker.lang";
// "ko" or "en": the stored choice when it is exactly one of them, else from the preferred languages.
QString phraseLang();
void setPhraseLang(const QString& lang);
QString phraseLangFrom(const QString& stored, const QStringList& preferredLanguages);
} // namespace LumoraConfig

// The feed channels the user follows, each a switch that reads true until it is first set.
namespace ChannelPrefs {
inline constexpr const char* brandKey = "lumora.sticker.ch.brand";
inline constexpr const char* eventKey = "lumora.sticker.ch.event";
inline constexpr const char* crewKey = "lumora.sticker.ch.crew";
bool get(const QString& key);
void set(const QString& key, bool on);
} // namespace ChannelPrefs
