// A second process for the real Secret Service test: reads the session bundle of the service named by
// LUMORA_KC_SERVICE through the application's own keychain code and prints it as compact JSON.
// Exit status 0 when the keychain answered (the bundle may be empty), 2 when it could not be read.
#include "core/keychain.h"

#include <cstdio>

int main() {
    QMutexLocker guard(&KCBundle::lock());
    const KCDict bundle = KCBundle::load();
    std::printf("%s\n", KCBundle::encode(bundle).toUtf8().constData());
    return KCBundle::loadState() == KeychainBundle::LoadState::unreadable ? 2 : 0;
}
