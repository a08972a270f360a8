// The per-user key kept in the Secret Service keyring (libsecret), with the key
// file as the fallback when no keyring answers.
#include "platform/linux/secret_store_linux.h"

#include <libsecret/secret.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace capsulon {

namespace {

// Both the lookup and the store pass this schema, and libsecret matches on its name as well as its
// attributes. Renaming it would hide a key stored earlier, and keyring_key would go on as if there
// were none. The static keeps the returned pointer valid for the whole process.
const SecretSchema* key_schema() {
    static const SecretSchema schema = [] {
        SecretSchema made{}; // the reserved members stay zero
        made.name = "com.orvento.capsulon.key";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// Lookup and store must pass the same value, or the stored entry is no longer found.
constexpr const char* purpose = "settings-protection";

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Text handed out by a libsecret lookup goes back through its own free function, which wipes the
// memory first; plain g_free would leave the key text behind in it.
struct PasswordFree {
    void operator()(gchar* password) const { secret_password_free(password); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};

// The keyring's answer: the stored text, no entry, or no answer at all.
struct KeyringLookup {
    std::optional<std::string> text;
    std::optional<std::string> unreachable;
};

// A null password means either "no entry" or "the call failed", so the error is tested first. With
// both fields empty the keyring answered but holds no key, and only then may a new one be made.
KeyringLookup lookup_key_text() {
    GError* raw_error = nullptr;
    PasswordPtr password(secret_password_lookup_sync(key_schema(), nullptr, &raw_error, "purpose",
                                                     purpose, nullptr));
    ErrorPtr error(raw_error);
    if (error) {
        return KeyringLookup{std::nullopt, std::string(error->message)};
    }
    if (!password) {
        return KeyringLookup{};
    }
    return KeyringLookup{std::string(password.get()), std::nullopt};
}

// Returns nothing on success and the keyring's own message on failure.
std::optional<std::string> store_key_text(const std::string& text) {
    GError* raw_error = nullptr;
    secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Capsulon settings key",
                               text.c_str(), nullptr, &raw_error, "purpose", purpose, nullptr);
    ErrorPtr error(raw_error);
    if (error) {
        return std::string(error->message);
    }
    return std::nullopt;
}

// The length check refuses text that decodes to more or fewer bytes than a key has. The result is
// then an error, not a fresh key, because values protected with the old key would become
// unreadable.
SecretKeyResult decode_key(const std::string& text) {
    gsize length = 0;
    std::unique_ptr<guchar, GFree> bytes(g_base64_decode(text.c_str(), &length));
    SecretKey key{};
    if (!bytes || length != key.size()) {
        return SecretKeyResult{std::nullopt, "the keyring's settings key is damaged"};
    }
    std::copy_n(bytes.get(), key.size(), key.begin());
    return SecretKeyResult{key, {}};
}

// The keyring call takes zero-terminated text, while a random key may contain a zero byte, hence
// base64.
std::string encode_key(const SecretKey& key) {
    std::unique_ptr<gchar, GFree> text(g_base64_encode(key.data(), key.size()));
    return std::string(text.get());
}

// Gives the key from the keyring, making one there if it has none; `fallback`
// is used when the keyring does not answer or refuses to store.
SecretKeyResult keyring_key(SecretStore* fallback, const std::filesystem::path* key_file) {
    const KeyringLookup lookup = lookup_key_text();
    if (lookup.unreachable) {
        if (fallback != nullptr) {
            return fallback->get_or_create_key();
        }
        return SecretKeyResult{std::nullopt, *lookup.unreachable};
    }
    // An entry that exists is final: if it is damaged, its error is returned without trying the
    // key file.
    if (lookup.text) {
        return decode_key(*lookup.text);
    }
    // A key file made while no keyring ran still protects stored values: keep using it.
    struct stat info {};
    // lstat does not follow links, so even a dangling link at this path counts as a key file and
    // stops a new keyring key from being made.
    if (fallback != nullptr && key_file != nullptr && ::lstat(key_file->c_str(), &info) == 0) {
        return fallback->get_or_create_key();
    }
    SecretKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        return SecretKeyResult{std::nullopt, "cannot make a random key"};
    }
    // The key is handed out only once it is stored; a key that was used but not kept would be gone
    // at the next start.
    if (std::optional<std::string> refused = store_key_text(encode_key(key))) {
        if (fallback != nullptr) {
            return fallback->get_or_create_key();
        }
        return SecretKeyResult{std::nullopt, *refused};
    }
    return SecretKeyResult{key, {}};
}

// The first key obtained is cached under the mutex, so a keyring that appears or vanishes later
// cannot change the key while the program runs. Failures are not cached: the next call asks again.
class KeyringSecretStore : public SecretStore {
  public:
    KeyringSecretStore(std::unique_ptr<SecretStore> fallback, std::filesystem::path key_file)
        : fallback_(std::move(fallback)), key_file_(std::move(key_file)) {}

    SecretKeyResult get_or_create_key() override {
        std::lock_guard lock(mutex_);
        if (!cached_) {
            SecretKeyResult result = keyring_key(fallback_.get(), fallback_ ? &key_file_ : nullptr);
            if (!result.key) {
                return result;
            }
            cached_ = result.key;
        }
        return SecretKeyResult{cached_, {}};
    }

  private:
    std::mutex mutex_;
    std::unique_ptr<SecretStore> fallback_;
    std::filesystem::path key_file_;
    std::optional<SecretKey> cached_;
};

} // namespace

std::unique_ptr<SecretStore> make_keyring_secret_store() {
    return std::make_unique<KeyringSecretStore>(nullptr, std::filesystem::path());
}

std::unique_ptr<SecretStore> make_user_secret_store(std::filesystem::path data_home) {
    // Worked out before data_home is moved into the fallback store, so both use the same path.
    std::filesystem::path key_file = key_file_path(data_home);
    return std::make_unique<KeyringSecretStore>(make_key_file_secret_store(std::move(data_home)),
                                                std::move(key_file));
}

// An answering keyring without an entry counts as reachable, and nothing is created.
std::optional<std::string> keyring_unreachable_reason() {
    return lookup_key_text().unreachable;
}

} // namespace capsulon
