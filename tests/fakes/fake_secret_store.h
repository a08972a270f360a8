#pragma once
#include "platform/secret_store.h"

#include <mutex>

namespace capsulon {

// In-memory key store: starts empty, makes a key on first use like the real ones,
// and can be told to fail or to hold another user's key.
class FakeSecretStore : public SecretStore {
  public:
    SecretKeyResult get_or_create_key() override;

    void set_key(const SecretKey& key);
    void forget_key();
    void fail_with(std::string error); // an empty text stops failing
    std::optional<SecretKey> key() const;
    int calls() const;

  private:
    mutable std::mutex mutex_;
    std::optional<SecretKey> key_;
    std::string failure_;
    int calls_ = 0;
};

// A key whose every byte is `fill`, to tell keys apart in tests.
SecretKey test_secret_key(std::uint8_t fill);

} // namespace capsulon
