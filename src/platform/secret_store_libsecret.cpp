// libsecret first: GLib's headers use the word "signals", which Qt defines as a macro.
#include "platform/secret_schema.h"

#include "platform/secret_store.h"

namespace {

QString takeError(GError*& error) {
    const QString text = QString::fromUtf8(error->message ? error->message : "");
    g_clear_error(&error);
    return text;
}

class LibsecretStore : public SecretStore {
public:
    explicit LibsecretStore(const QString& service) : service_(service.toUtf8()) {}

    SecretRead read(const QString& account) override {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(genericPasswordSchema(), nullptr, &error, "service",
                                                    service_.constData(), "account",
                                                    account.toUtf8().constData(), nullptr);
        if (error) return {SecretRead::Outcome::failed, {}, takeError(error)};
        if (!secret) return {};
        SecretRead result;
        if (g_utf8_validate(secret, -1, nullptr)) {
            result.outcome = SecretRead::Outcome::found;
            result.value = QString::fromUtf8(secret);
        }
        secret_password_free(secret);
        return result;
    }

    SecretWrite store(const QString& account, const QString& value) override {
        // The store call replaces an item with the same attributes in place.
        const QByteArray label = service_ + " " + account.toUtf8();
        GError* error = nullptr;
        const gboolean ok = secret_password_store_sync(genericPasswordSchema(), SECRET_COLLECTION_DEFAULT,
                                                       label.constData(), value.toUtf8().constData(), nullptr,
                                                       &error, "service", service_.constData(), "account",
                                                       account.toUtf8().constData(), nullptr);
        if (error) {
            const qint32 code = error->code != 0 ? error->code : -1;
            return {code, takeError(error)};
        }
        return ok ? SecretWrite{} : SecretWrite{-1, QStringLiteral("secret_password_store_sync")};
    }

    bool remove(const QString& account) override {
        GError* error = nullptr;
        secret_password_clear_sync(genericPasswordSchema(), nullptr, &error, "service", service_.constData(),
                                   "account", account.toUtf8().constData(), nullptr);
        if (error) {
            g_clear_error(&error);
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
