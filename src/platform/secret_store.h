#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace capsulon {

using SecretKey = std::array<std::uint8_t, 32>;

// Either the key or the reason it could not be had.
struct SecretKeyResult {
    std::optional<SecretKey> key;
    std::string error;
};

// Keeps the current user's key for protecting secrets at rest.
struct SecretStore {
    virtual ~SecretStore() = default;
    // The stored key; when none exists yet, a fresh random one is made and stored.
    virtual SecretKeyResult get_or_create_key() = 0;
};

} // namespace capsulon
