// The real Secret Service. Runs only inside the private D-Bus session with an unlocked, throw-away
// gnome-keyring that tests/platform/real_keyring.sh sets up (ctest: keychain_real_secret_service).
#include "platform/secret_schema.h"

#include "core/keychain.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;

namespace {

// How many items the keychain holds for this service and account: a replace must leave exactly one.
int itemCount(const QString& service, const QString& account) {
    GError* error = nullptr;
    GList* items = secret_password_search_sync(genericPasswordSchema(), SECRET_SEARCH_ALL, nullptr, &error,
                                               "service", service.toUtf8().constData(), "account",
                                               account.toUtf8().constData(), nullptr);
    if (error) {
        g_clear_error(&error);
        return -1;
    }
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

// Reads the bundle in a second process, through the application's own keychain code.
QString readInAnotherProcess(const QString& service) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMORA_KC_SERVICE", service);
    probe.setProcessEnvironment(env);
    probe.start(ZR_KEYCHAIN_PROBE, {});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit)
        return "(probe did not finish)";
    if (probe.exitCode() != 0)
        return "(keychain unreadable) " + QString::fromUtf8(probe.readAllStandardError());
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

template <typename F> auto offMainThread(F work) {
    return std::async(std::launch::async, work).get();
}

} // namespace

TEST(RealSecretService, BundleIsStoredReadBackByAnotherProcessAndCleared) {
    if (qgetenv("ZR_REAL_KEYRING") != "1")
        GTEST_SKIP() << "runs in its own keyring session: ctest -R keychain_real_secret_service";

    const QString service = "org.lumora.memo.test." + QString::number(QCoreApplication::applicationPid());
    auto store = makeSystemSecretStore(service);
    EXPECT_EQ(store->read(KCBundle::bundleKey).outcome, SecretRead::Outcome::notFound);

    // The older layout, as an earlier version left it.
    ASSERT_EQ(store->store("lumoraId", "kim").status, 0);
    ASSERT_EQ(store->store("token", "t1").status, 0);

    auto writer = std::make_shared<KeychainWriter>(store, 8s, [](const QString&, double) {});
    auto bundle = std::make_shared<KeychainBundle>(store, writer, 8s);
    offMainThread([&] {
        QMutexLocker guard(&bundle->lock());
        EXPECT_EQ(bundle->load(), (KCDict{{"lumoraId", "kim"}, {"token", "t1"}}));
        EXPECT_EQ(bundle->loadState(), KeychainBundle::LoadState::loaded);
    });
    EXPECT_EQ(store->read("lumoraId").outcome, SecretRead::Outcome::notFound); // migrated, then removed
    EXPECT_EQ(store->read("token").outcome, SecretRead::Outcome::notFound);

    offMainThread([&] { bundle->set("name", "김루모라"); });
    EXPECT_EQ(readInAnotherProcess(service),
              KCBundle::encode({{"lumoraId", "kim"}, {"name", "김루모라"}, {"token", "t1"}}));

    offMainThread([&] { bundle->set("token", "t2"); });
    EXPECT_EQ(itemCount(service, KCBundle::bundleKey), 1);
    EXPECT_EQ(readInAnotherProcess(service),
              KCBundle::encode({{"lumoraId", "kim"}, {"name", "김루모라"}, {"token", "t2"}}));

    EXPECT_TRUE(store->remove(KCBundle::bundleKey));
    EXPECT_EQ(itemCount(service, KCBundle::bundleKey), 0);
    EXPECT_EQ(readInAnotherProcess(service), "{}");
}
