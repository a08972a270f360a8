/*
 * Checks that an AI key is sealed into prefixed text, opened again with the same secret key, and
 * refused otherwise. The first tests call sealing and opening directly with fixed keys. The later
 * ones go through recover_ai_key and protect_ai_key, which get the secret key from a fake store
 * that can be given a key or told to fail.
 */
#include "settings/ai_key_protection.h"

#include "fakes/fake_secret_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace capsulon {
namespace {

TEST(AiKeySealing, RoundTripsAndHidesThePlainKey) {
    const SecretKey key = test_secret_key(7);
    const std::vector<std::string> keys = {"sk-abc123", "x", "密钥-🔑", std::string(1000, 'k')};
    for (const std::string& plain : keys) {
        const std::string stored = seal_ai_key(key, plain);
        EXPECT_TRUE(is_protected_ai_key(stored));
        if (plain.size() > 3) { // a single letter may well occur in Base64 by chance
            EXPECT_EQ(stored.find(plain), std::string::npos);
        }
        EXPECT_EQ(open_ai_key(key, stored), plain);
    }
}

TEST(AiKeySealing, FreshNonceEachTime) {
    const SecretKey key = test_secret_key(7);
    // Equal input under one key must still give different stored text, so stored values can't be
    // compared to tell whether two keys are the same.
    EXPECT_NE(seal_ai_key(key, "same"), seal_ai_key(key, "same"));
}

TEST(AiKeySealing, WrongKeyOrDamagedTextOpensToNothing) {
    const std::string stored = seal_ai_key(test_secret_key(1), "sk-secret");
    EXPECT_EQ(open_ai_key(test_secret_key(2), stored), std::nullopt);

    std::string flipped = stored;
    char& payload_char = flipped[protected_key_prefix.size() + 20]; // inside the cipher text
    // Both letters are valid Base64 and the new one always differs from the old, so the text still
    // decodes and the refusal must come from opening it.
    payload_char = payload_char == 'A' ? 'B' : 'A';
    const std::string prefix(protected_key_prefix);
    const std::vector<std::string> damaged_texts = {flipped,
                                                    stored.substr(0, stored.size() - 4),
                                                    prefix,
                                                    prefix + "AAAA",
                                                    prefix + "not base64!",
                                                    prefix + "QUJD=",
                                                    std::string("sk-plain")};
    for (const std::string& damaged : damaged_texts) {
        EXPECT_EQ(open_ai_key(test_secret_key(1), damaged), std::nullopt) << damaged;
    }
}

TEST(AiKeyRecovery, PlainAndEmptyValuesNeedNoKey) {
    FakeSecretStore secrets;
    EXPECT_EQ(recover_ai_key("", secrets).plain, "");
    const AiKeyRead plain = recover_ai_key("sk-typed-by-hand", secrets);
    EXPECT_TRUE(plain.readable);
    EXPECT_EQ(plain.plain, "sk-typed-by-hand");
    // Empty and unprefixed values are settled before the store is asked, so they stay readable
    // even where no keyring works.
    EXPECT_EQ(secrets.calls(), 0);
}

TEST(AiKeyRecovery, ProtectedValueWithOtherUsersKeyIsUnreadableAndEmpty) {
    FakeSecretStore secrets;
    secrets.set_key(test_secret_key(9));
    const AiKeyRead read = recover_ai_key(seal_ai_key(test_secret_key(3), "sk-other"), secrets);
    EXPECT_FALSE(read.readable);
    EXPECT_EQ(read.plain, "");

    // The value is now sealed with key 9, the one the store was given, so only the store's failure
    // can make it unreadable.
    secrets.fail_with("keyring locked");
    const AiKeyRead locked = recover_ai_key(seal_ai_key(test_secret_key(9), "sk-mine"), secrets);
    EXPECT_FALSE(locked.readable);
    EXPECT_EQ(locked.plain, "");
}

TEST(AiKeyProtection, EmptyStaysEmptyAndStoreFailureIsAnError) {
    FakeSecretStore secrets;
    EXPECT_EQ(protect_ai_key("", secrets).stored, "");

    const AiKeyProtect sealed = protect_ai_key("sk-1", secrets);
    ASSERT_TRUE(sealed.stored);
    // The test puts no key in the store itself; the one found there after protecting must open the
    // sealed text.
    ASSERT_TRUE(secrets.key());
    EXPECT_EQ(open_ai_key(*secrets.key(), *sealed.stored), "sk-1");

    secrets.fail_with("no keyring");
    const AiKeyProtect refused = protect_ai_key("sk-1", secrets);
    EXPECT_FALSE(refused.stored);
    // The store's own message is passed on, and no stored value is given that could be saved by
    // mistake.
    EXPECT_EQ(refused.error, "no keyring");
}

} // namespace
} // namespace capsulon
