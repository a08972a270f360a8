#pragma once
#include "platform/secret_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

// Stored form of a protected key: this prefix, then Base64 of nonce, cipher
// text and tag (AES-256-GCM). Anything without the prefix is a plain key.
inline constexpr std::string_view protected_key_prefix = "aesgcm:v1:";

bool is_protected_ai_key(std::string_view stored);

// Sealing with a given key; `open_ai_key` gives nothing when the key is wrong
// or the text is damaged.
std::string seal_ai_key(const SecretKey& key, std::string_view plain);
std::optional<std::string> open_ai_key(const SecretKey& key, std::string_view stored);

// What the file's text stands for in memory.
struct AiKeyRead {
    std::string plain;    // the key to use; empty when it could not be recovered
    bool readable = true; // false: `stored` must be kept and never used as a key
};
// A plain value is taken as the key itself; the empty text is no key.
AiKeyRead recover_ai_key(std::string_view stored, SecretStore& secrets);

// The text to write for a plain key: empty stays empty; otherwise protected, or
// the secret store's error (a key is never written in plain).
struct AiKeyProtect {
    std::optional<std::string> stored;
    std::string error;
};
AiKeyProtect protect_ai_key(std::string_view plain, SecretStore& secrets);

} // namespace capsulon
