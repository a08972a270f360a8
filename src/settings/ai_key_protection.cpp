/*
 * Turns a short secret text into a prefixed, authenticated string and back. protect_ai_key() and
 * recover_ai_key() fetch the key from the secret store and hand the work to seal_ai_key() and
 * open_ai_key(), which lay the bytes out as nonce, cipher text and tag. Nothing is kept between
 * calls. OpenSSL failures while sealing throw std::runtime_error, whereas text that does not open
 * comes back as nullopt.
 */
#include "settings/ai_key_protection.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace capsulon {

namespace {

// This is OpenSSL's default nonce length for GCM, so neither direction sets one; another value
// would need that call and make stored keys unreadable.
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
// Binds the cipher text to its purpose, so it cannot be passed off as another secret.
constexpr std::string_view associated_data = "capsulon ai_api_key v1";

using Bytes = std::vector<unsigned char>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_context() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) {
        throw std::runtime_error("EVP_CIPHER_CTX_new failed");
    }
    return context;
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string base64_encode(const Bytes& bytes) {
    // Four characters for every three bytes begun: a 5-byte key seals to 12 + 5 + 16 = 33 bytes
    // and gives 4 * (35 / 3) = 44. EVP_EncodeBlock also writes a closing NUL, which lands on the
    // string's own terminator.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Strict: padded, standard alphabet, nothing else.
std::optional<Bytes> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    // EVP_DecodeBlock tolerates white space around the text, so the characters are checked first;
    // an '=' outside the closing padding is refused too.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!is_base64_char(text[i])) {
            return std::nullopt;
        }
    }
    Bytes bytes(text.size() / 4 * 3);
    const int decoded =
        EVP_DecodeBlock(bytes.data(), bytes_of(text), static_cast<int>(text.size()));
    // The decoder counts padding as zero bytes: 44 characters ending in one '=' decode to 33, of
    // which 32 are real. The comparison keeps the subtraction below from wrapping.
    if (decoded < 0 || static_cast<std::size_t>(decoded) < padding) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(decoded) - padding);
    return bytes;
}

} // namespace

bool is_protected_ai_key(std::string_view stored) {
    return stored.starts_with(protected_key_prefix);
}

std::string seal_ai_key(const SecretKey& key, std::string_view plain) {
    Bytes sealed(nonce_size + plain.size() + tag_size);
    // GCM loses its protection when one key meets the same nonce twice, so each call draws a new
    // one; sealing the same text again gives a different result.
    if (RAND_bytes(sealed.data(), static_cast<int>(nonce_size)) != 1) {
        throw std::runtime_error("RAND_bytes failed");
    }
    CipherContext context = new_context();
    int length = 0;
    unsigned char* const cipher_text = sealed.data() + nonce_size;
    // The order matters: cipher, key and nonce, then the associated data (null output, nothing
    // written), then the text, and the tag only after the final step.
    const bool ok =
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) ==
            1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytes_of(associated_data),
                          static_cast<int>(associated_data.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), cipher_text, &length, bytes_of(plain),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), cipher_text + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size),
                            cipher_text + plain.size()) == 1;
    if (!ok) {
        throw std::runtime_error("AES-256-GCM encryption failed");
    }
    return std::string(protected_key_prefix) + base64_encode(sealed);
}

std::optional<std::string> open_ai_key(const SecretKey& key, std::string_view stored) {
    if (!is_protected_ai_key(stored)) {
        return std::nullopt;
    }
    std::optional<Bytes> sealed = base64_decode(stored.substr(protected_key_prefix.size()));
    // 28 bytes is a sealed empty text; anything shorter would make the unsigned subtraction below
    // wrap.
    if (!sealed || sealed->size() < nonce_size + tag_size) {
        return std::nullopt;
    }
    const std::size_t text_size = sealed->size() - nonce_size - tag_size;
    std::string plain(text_size, '\0');
    auto* const plain_bytes = reinterpret_cast<unsigned char*>(plain.data());
    unsigned char* const cipher_text = sealed->data() + nonce_size;
    CipherContext context = new_context();
    int length = 0;
    // The expected tag is set before the final step, which compares it. plain is filled before
    // that comparison, so it must not leave this function unless the whole chain succeeded.
    const bool ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(),
                                       sealed->data()) == 1 &&
                    EVP_DecryptUpdate(context.get(), nullptr, &length, bytes_of(associated_data),
                                      static_cast<int>(associated_data.size())) == 1 &&
                    EVP_DecryptUpdate(context.get(), plain_bytes, &length, cipher_text,
                                      static_cast<int>(text_size)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG,
                                        static_cast<int>(tag_size), cipher_text + text_size) == 1 &&
                    EVP_DecryptFinal_ex(context.get(), plain_bytes + length, &length) == 1;
    if (!ok) {
        return std::nullopt; // wrong key or damaged text: the tag does not match
    }
    return plain;
}

AiKeyRead recover_ai_key(std::string_view stored, SecretStore& secrets) {
    if (!is_protected_ai_key(stored)) {
        return AiKeyRead{std::string(stored), true};
    }
    // When no key is stored, the store makes a fresh one, which cannot open older text; that too
    // ends as unreadable.
    const SecretKeyResult key = secrets.get_or_create_key();
    if (!key.key) {
        return AiKeyRead{{}, false};
    }
    std::optional<std::string> plain = open_ai_key(*key.key, stored);
    if (!plain) {
        return AiKeyRead{{}, false};
    }
    return AiKeyRead{std::move(*plain), true};
}

AiKeyProtect protect_ai_key(std::string_view plain, SecretStore& secrets) {
    // Returns before the store is asked, so clearing the key works even when the store fails.
    if (plain.empty()) {
        return AiKeyProtect{std::string(), {}};
    }
    const SecretKeyResult key = secrets.get_or_create_key();
    if (!key.key) {
        return AiKeyProtect{std::nullopt, key.error};
    }
    return AiKeyProtect{seal_ai_key(*key.key, plain), {}};
}

} // namespace capsulon
