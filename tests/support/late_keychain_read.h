#pragma once

#include "account/lumora_session.h"
#include "core/keychain.h"
#include "core/scripted_secret_store.h"

#include <QObject>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// The session's six stored fields as the bundle holds them.
inline KCDict sessionFields(const LumoraSession& s) {
    KCDict fields;
    const auto put = [&](const char* key, const std::optional<QString>& value) {
        if (value) fields.insert(QLatin1String(key), *value);
    };
    put("lumoraId", s.lumoraId);
    put("token", s.token);
    put("name", s.name);
    put("role", s.role);
    put("memoOwner", s.memoOwner);
    put("memoToken", s.memoToken);
    return fields;
}

// The former account's whole session as the slow keychain holds it, and the ways a log-in meets it:
// the keychain answering before or after a read gave up on it, with or without a later log-out.
inline KCDict formerAccountSession() {
    return {{"lumoraId", "kim"},    {"token", "t-kim"},   {"name", "김"},
            {"role", "admin"},      {"memoOwner", "kim"}, {"memoToken", "kim.4102444800.s"},
            {"remoteK1", "foreign"}};
}
struct LateLogInCase {
    const char* name;
    bool givenUp;
    bool logOut;
};
inline constexpr LateLogInCase lateLogInCases[] = {
    {"answers before the time-out", false, false},
    {"answers after a read gave up", true, false},
    {"log-out after the log-in", false, true},
    {"log-out after the log-in, answered late", true, true},
};

// A launch over a keychain that holds `stored` while another keyring left the mark that it holds
// nothing: the launch skips it, and the read after the first paint is out, hanging until answer().
// A load() gives up on it after `readTimeout`.
class LateKeychainRead {
public:
    LateKeychainRead(const KCDict& stored, std::chrono::milliseconds readTimeout) {
        store->put(KCBundle::bundleKey, KCBundle::encode(stored));
        store->setReadMode(ScriptedSecretStore::Mode::hang);
        KC::use(store, {std::chrono::seconds(20),
                        readTimeout,
                        [](const QString&, double) {},
                        {[] { return true; }, [](bool) {}}});
        LumoraSession& s = LumoraSession::shared();
        s.loadFromKeychain();
        reading = s.loadKeychainLeftAtLaunch(&owner_, [this](bool found) { taken = found; });
    }
    ~LateKeychainRead() { store->release(); }

    KeychainBundle::LoadState state() const {
        QMutexLocker guard(&KCBundle::lock());
        return KCBundle::loadState();
    }
    // The keychain answers; true once the run has heard the answer.
    bool answer() {
        store->release();
        return QTest::qWaitFor([this] { return taken.has_value(); }, 5000);
    }
    std::optional<KCDict> stored() const {
        const auto items = store->items();
        if (!items.contains(KCBundle::bundleKey)) return std::nullopt;
        return KCBundle::parse(items.value(KCBundle::bundleKey));
    }
    bool waitUntilStored(const KCDict& expected) const {
        return QTest::qWaitFor([&] { return stored() == expected; }, 5000);
    }
    // The session the next launch loads from this keychain (read at once, no mark).
    KCDict nextLaunch() {
        KC::use(store,
                {std::chrono::seconds(20), std::chrono::seconds(20), [](const QString&, double) {}, {}});
        LumoraSession::shared().loadFromKeychain();
        return sessionFields(LumoraSession::shared());
    }

    const std::shared_ptr<ScriptedSecretStore> store = std::make_shared<ScriptedSecretStore>();
    bool reading = false;      // the late read was started
    std::optional<bool> taken; // whether the run took the session the answer held

private:
    QObject owner_;
};

// Nothing is written before the keychain answers; once it has, the session, the stored bundle (with
// the keys of the former account's that are not the session's) and the next launch are `expected`.
inline void expectStoredWholeOnAnswer(LateKeychainRead& late, const KCDict& expected) {
    EXPECT_EQ(late.store->startedWrites(), 0);
    if (!late.answer()) {
        ADD_FAILURE() << "the run never heard the keychain's answer";
        return;
    }
    EXPECT_EQ(sessionFields(LumoraSession::shared()), expected);
    KCDict stored = expected;
    stored.insert("remoteK1", formerAccountSession().value("remoteK1"));
    EXPECT_TRUE(late.waitUntilStored(stored));
    KCWriter::settle(std::chrono::seconds(5));
    EXPECT_EQ(late.nextLaunch(), expected);
}
