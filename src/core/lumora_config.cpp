/*
 * Builds the addresses of the online services and reads and writes two kinds of user preference.
 * The base functions go through fromEnv, which hands the environment value and the built-in https
 * address to baseFrom for the choice. The public bases and host names come from ZR_SERVICE_DOMAIN
 * alone. Phrase language and channel switches are not cached here: they go to userDefaults() on
 * every call.
 */
#include "core/lumora_config.h"

#include "core/user_defaults.h"

#include <QLocale>
#include <QStringList>

#ifndef ZR_SERVICE_DOMAIN
// Applies only when the build defines no domain. It must be a string literal, since QStringLiteral
// takes it below.
#define ZR_SERVICE_DOMAIN "lumora.example"
#endif

namespace {
QString builtIn(const char* service) {
    return QStringLiteral("https://%1.%2").arg(service, ZR_SERVICE_DOMAIN);
}

QString fromEnv(const char* var, const char* service) {
    const QByteArray v = qgetenv(var);
    const bool set = qEnvironmentVariableIsSet(var);
    // The pointer is to a local, good only during this call; null stands for an unset variable.
    return LumoraConfig::baseFrom(set ? &v : nullptr, builtIn(service));
}
} // namespace

namespace LumoraConfig {

QString baseFrom(const QByteArray* envValue, const QString& builtInDefault) {
    if (envValue && !envValue->isEmpty()) return QString::fromUtf8(*envValue);
    return builtInDefault;
}

// The static is filled by the first call, which C++ guards against concurrent callers.
#define ZR_BASE(fn, var, svc)                                                                                \
    QString fn() {                                                                                           \
        static const QString v = fromEnv(var, svc);                                                          \
        return v;                                                                                            \
    }
ZR_BASE(veskBase, "LUMORA_VESK_BASE", "vesk")
ZR_BASE(memoBase, "LUMORA_MEMO_BASE", "memo")
ZR_BASE(cloudBase, "LUMORA_CLOUD_BASE", "cloud")
ZR_BASE(feedBase, "LUMORA_FEED_BASE", "feed")
ZR_BASE(appBase, "LUMORA_APP_BASE", "app")
ZR_BASE(aiBase, "LUMORA_AI_BASE", "ai")
ZR_BASE(idpBase, "LUMORA_IDP_BASE", "id")
ZR_BASE(trBase, "LUMORA_TR_BASE", "tr")
ZR_BASE(remoteBase, "LUMORA_REMOTE_BASE", "remote")
ZR_BASE(villageBase, "LUMORA_VILLAGE_BASE", "village")
#undef ZR_BASE

QString cloudPublicBase() {
    // Skips LUMORA_CLOUD_BASE, so an override of cloudBase() does not show here.
    return builtIn("cloud");
}
QString feedPublicBase() {
    return builtIn("feed");
}
QString identitySiteHost() {
    return QStringLiteral("id.") + QStringLiteral(ZR_SERVICE_DOMAIN);
}
QString downloadPageText() {
    return QStringLiteral("www.") + QStringLiteral(ZR_SERVICE_DOMAIN) + QStringLiteral("/sticker");
}

QString phraseLangFrom(const QString& stored, const QStringList& preferredLanguages) {
    if (stored == "ko" || stored == "en") return stored;
    // An empty list counts as Korean, while a first entry such as ja-JP gives en.
    const QString first = preferredLanguages.isEmpty() ? QStringLiteral("ko") : preferredLanguages.first();
    return first.startsWith("ko") ? QStringLiteral("ko") : QStringLiteral("en");
}

QString phraseLang() {
    // A key never stored reads as an empty string, which falls through to the system languages.
    const QString stored = userDefaults()->value(langKey).toString();
    return phraseLangFrom(stored, QLocale::system().uiLanguages());
}

void setPhraseLang(const QString& lang) {
    userDefaults()->setValue(langKey, lang);
}

} // namespace LumoraConfig

namespace ChannelPrefs {
bool get(const QString& key) {
    auto s = userDefaults();
    // Without the contains check a missing key would convert to false, not true.
    return s->contains(key) ? s->value(key).toBool() : true;
}
void set(const QString& key, bool on) {
    userDefaults()->setValue(key, on);
}
} // namespace ChannelPrefs
