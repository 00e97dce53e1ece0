// libsecret first: GLib's headers use the word "signals", which Qt defines as a macro.
#include "platform/secret_schema.h"

#include "platform/secret_store.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <dlfcn.h>
#include <type_traits>

namespace {

// libsecret brings GLib, GIO and libgcrypt with it (megabytes, and threads once it talks), and most
// runs never ask the keychain: it is loaded at the first call, not with the program.
struct Libsecret {
    using Lookup = gchar* (*)(const SecretSchema*, GCancellable*, GError**, ...);
    using Store = gboolean (*)(const SecretSchema*, const gchar*, const gchar*, const gchar*, GCancellable*,
                               GError**, ...);
    using Clear = gboolean (*)(const SecretSchema*, GCancellable*, GError**, ...);

    Lookup lookup = nullptr;
    Store store = nullptr;
    Clear clear = nullptr;
    void (*freePassword)(gchar*) = nullptr;
    void (*freeError)(GError*) = nullptr;
    gboolean (*utf8Valid)(const gchar*, gssize, const gchar**) = nullptr;
    QString failure; // why it could not be loaded; empty when it was

    static const Libsecret& get() {
        static const Libsecret loaded = load();
        return loaded;
    }

private:
    static Libsecret load() {
        Libsecret l;
        void* handle = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            l.failure = QString::fromLocal8Bit(dlerror());
            return l;
        }
        // Looked up through the handle, which also finds GLib's symbols among libsecret's dependencies.
        auto find = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
            if (!slot && l.failure.isEmpty()) l.failure = QString::fromLatin1(name) + QStringLiteral(" 없음");
        };
        find(l.lookup, "secret_password_lookup_sync");
        find(l.store, "secret_password_store_sync");
        find(l.clear, "secret_password_clear_sync");
        find(l.freePassword, "secret_password_free");
        find(l.freeError, "g_error_free");
        find(l.utf8Valid, "g_utf8_validate");
        return l; // the handle stays open for the rest of the run
    }
};

QString takeError(GError*& error) {
    const QString text = QString::fromUtf8(error->message ? error->message : "");
    Libsecret::get().freeError(error);
    error = nullptr;
    return text;
}

QString unavailable(const Libsecret& l) {
    return QStringLiteral("libsecret을 불러오지 못함: ") + l.failure;
}

class LibsecretStore : public SecretStore {
public:
    explicit LibsecretStore(const QString& service) : service_(service.toUtf8()) {}

    SecretRead read(const QString& account) override {
        const Libsecret& l = Libsecret::get();
        if (!l.failure.isEmpty()) return {SecretRead::Outcome::failed, {}, unavailable(l)};
        GError* error = nullptr;
        gchar* secret = l.lookup(genericPasswordSchema(), nullptr, &error, "service", service_.constData(),
                                 "account", account.toUtf8().constData(), nullptr);
        if (error) return {SecretRead::Outcome::failed, {}, takeError(error)};
        if (!secret) return {};
        SecretRead result;
        if (l.utf8Valid(secret, -1, nullptr)) {
            result.outcome = SecretRead::Outcome::found;
            result.value = QString::fromUtf8(secret);
        }
        l.freePassword(secret);
        return result;
    }

    // Over the bus Qt already holds, not through libsecret: a search needs no session, and a keyring
    // without an item of ours then costs neither libsecret's libraries nor its key exchange.
    SecretSearch search() override {
        using Attributes = QMap<QString, QString>;
        static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
        Q_UNUSED(registered);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return {SecretSearch::Outcome::failed,
                    QStringLiteral("세션 버스 없음: ") + bus.lastError().message()};
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
        call << QVariant::fromValue(Attributes{{QStringLiteral("service"), QString::fromUtf8(service_)}});
        const QDBusMessage reply = bus.call(call, QDBus::Block);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return {SecretSearch::Outcome::failed, reply.errorName() + u' ' + reply.errorMessage()};
        // Locked items count too: they are read (and unlocked) as before.
        for (const QVariant& paths : reply.arguments())
            if (!qdbus_cast<QList<QDBusObjectPath>>(paths).isEmpty())
                return {SecretSearch::Outcome::some, {}};
        return {SecretSearch::Outcome::none, {}};
    }

    SecretWrite store(const QString& account, const QString& value) override {
        const Libsecret& l = Libsecret::get();
        if (!l.failure.isEmpty()) return {-1, unavailable(l)};
        // The store call replaces an item with the same attributes in place.
        const QByteArray label = service_ + " " + account.toUtf8();
        GError* error = nullptr;
        const gboolean ok = l.store(genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                    value.toUtf8().constData(), nullptr, &error, "service",
                                    service_.constData(), "account", account.toUtf8().constData(), nullptr);
        if (error) {
            const qint32 code = error->code != 0 ? error->code : -1;
            return {code, takeError(error)};
        }
        return ok ? SecretWrite{} : SecretWrite{-1, QStringLiteral("secret_password_store_sync")};
    }

    bool remove(const QString& account) override {
        const Libsecret& l = Libsecret::get();
        if (!l.failure.isEmpty()) return false;
        GError* error = nullptr;
        l.clear(genericPasswordSchema(), nullptr, &error, "service", service_.constData(), "account",
                account.toUtf8().constData(), nullptr);
        if (error) {
            takeError(error);
            return false;
        }
        return true;
    }

private:
    const QByteArray service_;
};

} // namespace

std::shared_ptr<SecretStore> makeSystemSecretStore(const QString& service) {
    return std::make_shared<LibsecretStore>(service);
}

bool systemSecretLibraryLoaded() {
    void* handle = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle); // only the reference this look took
    return true;
}

const SecretSchema* genericPasswordSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.freedesktop.Secret.Generic";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}
