/*
 * Holds at most one key under a mutex. The first successful get_or_create_key makes a random one,
 * and later calls return the same key until set_key replaces it or forget_key drops it, after
 * which the next call makes a new one.
 */
#include "fakes/fake_secret_store.h"

#include <random>

namespace capsulon {

SecretKeyResult FakeSecretStore::get_or_create_key() {
    std::lock_guard lock(mutex_);
    ++calls_;
    // A set failure wins over a held key but does not erase it: the same key comes back once the
    // failure text is cleared. Failed calls are counted too.
    if (!failure_.empty()) {
        return SecretKeyResult{std::nullopt, failure_};
    }
    if (!key_) {
        std::random_device source;
        SecretKey fresh{};
        for (std::uint8_t& byte : fresh) {
            byte = static_cast<std::uint8_t>(source() & 0xFFu);
        }
        key_ = fresh;
    }
    return SecretKeyResult{key_, {}};
}

void FakeSecretStore::set_key(const SecretKey& key) {
    std::lock_guard lock(mutex_);
    key_ = key;
}

void FakeSecretStore::forget_key() {
    std::lock_guard lock(mutex_);
    key_.reset();
}

void FakeSecretStore::fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

std::optional<SecretKey> FakeSecretStore::key() const {
    std::lock_guard lock(mutex_);
    return key_;
}

int FakeSecretStore::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

SecretKey test_secret_key(std::uint8_t fill) {
    SecretKey key{};
    key.fill(fill);
    return key;
}

} // namespace capsulon
