// The table generated from the real page build.
#include "app/assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace capsulon {
namespace {

// Sorted copies, so the result doesn't depend on row order. The digest test relies on this order
// to pair scripts with digests.
std::vector<std::string> keys_of(const AssetTable& table) {
    std::vector<std::string> keys;
    for (const AssetEntry& entry : table.entries) {
        keys.emplace_back(entry.key_view());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// regex_match must cover the whole key, so a pattern for "main-" plus a token and ".js" can't
// accept a longer name or another suffix. The matches come back in key order.
std::vector<std::string> keys_matching(const AssetTable& table, const std::string& pattern) {
    const std::regex re(pattern);
    std::vector<std::string> found;
    for (const std::string& key : keys_of(table)) {
        if (std::regex_match(key, re))
            found.push_back(key);
    }
    return found;
}

// Builds the quoted source expression that a content security policy uses for a script hash,
// worked out here independently of the table.
std::string csp_digest(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    // A SHA-256 digest of 32 bytes becomes 44 base64 characters, and EVP_EncodeBlock also writes a
    // closing zero byte, so 45 are needed. The returned length leaves that zero out, and the
    // resize drops it.
    std::string base64(64, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                       static_cast<int>(size));
    base64.resize(static_cast<std::size_t>(length));
    return "'sha256-" + base64 + "'";
}

// The hyphen stands last in the class, so it is a literal character and the token itself may
// contain one.
const std::string kToken = "[A-Za-z0-9_-]{8}";

// Exactly one match is asked for each name, so a second build of the same script left in the table
// would fail as surely as a missing one.
TEST(EmbeddedAssets, HoldsBothPagesTheirScriptsAndTheStylesheet) {
    const AssetTable& table = embedded_asset_table();
    ASSERT_NE(find_asset(table, "/index.html"), nullptr);
    ASSERT_NE(find_asset(table, "/settings.html"), nullptr);
    EXPECT_EQ(keys_matching(table, "/assets/main-" + kToken + "\\.js").size(), 1u);
    EXPECT_EQ(keys_matching(table, "/assets/settings-" + kToken + "\\.js").size(), 1u);
    EXPECT_EQ(keys_matching(table, "/assets/event-" + kToken + "\\.js").size(), 1u);
    EXPECT_EQ(keys_matching(table, "/assets/main-" + kToken + "\\.css").size(), 1u);

    const AssetResponse page = serve_asset(table, "/");
    ASSERT_TRUE(page.found);
    EXPECT_EQ(page.key, "/index.html");
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_EQ(serve_asset(table, "/settings.html").content_type, "text/html");
}

TEST(EmbeddedAssets, EveryAssetThePagesReferToIsAKey) {
    const AssetTable& table = embedded_asset_table();
    // The raw string needs its own delimiter because the pattern contains a parenthesis followed
    // by a quote, which would end a plain one. Group 1 is the path without its quotes.
    const std::regex reference(R"re((?:src|href)="(/assets/[^"]+)")re");
    for (const char* page : {"/index.html", "/settings.html"}) {
        const std::string html = asset_bytes(table, page).value();
        int references = 0;
        // The iterator refers to html and to the regex, so both must be named objects that outlive
        // the loop.
        for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it) {
            EXPECT_NE(find_asset(table, (*it)[1].str()), nullptr) << page << " -> " << (*it)[1];
            ++references;
        }
        // The minimum also keeps the loop from passing without checking anything, should the
        // pattern stop matching the markup.
        EXPECT_GE(references, 2) << page << " needs its script and the bridge preload";
        EXPECT_NE(html.find("<link rel=\"modulepreload\" href=\"/assets/event-"),
                  std::string::npos);
        // Only the capsule page may link a stylesheet; the settings page is required to have none.
        const bool links_styles = html.find("rel=\"stylesheet\"") != std::string::npos;
        EXPECT_EQ(links_styles, std::string(page) == "/index.html") << page;
    }
    // Both page scripts import the bridge next to them by its relative name.
    const std::string event_key = keys_matching(table, "/assets/event-" + kToken + "\\.js").at(0);
    // Cuts the "/assets/" prefix, so a key "/assets/event-XXXXXXXX.js" is looked for as
    // "./event-XXXXXXXX.js" with its quotes.
    const std::string import_path =
        "\"./" + event_key.substr(std::string("/assets/").size()) + "\"";
    for (const std::string& script :
         keys_matching(table, "/assets/(main|settings)-" + kToken + "\\.js")) {
        EXPECT_NE(asset_bytes(table, script).value().find(import_path), std::string::npos)
            << script;
    }
}

TEST(EmbeddedAssets, CarriesKatexFontsWithSize3Woff2Inlined) {
    const AssetTable& table = embedded_asset_table();
    const std::vector<std::string> faces = {
        "AMS-Regular",      "Caligraphic-Bold",  "Caligraphic-Regular", "Fraktur-Bold",
        "Fraktur-Regular",  "Main-Bold",         "Main-BoldItalic",     "Main-Italic",
        "Main-Regular",     "Math-BoldItalic",   "Math-Italic",         "SansSerif-Bold",
        "SansSerif-Italic", "SansSerif-Regular", "Script-Regular",      "Size1-Regular",
        "Size2-Regular",    "Size3-Regular",     "Size4-Regular",       "Typewriter-Regular"};
    const std::string css =
        asset_bytes(table, keys_matching(table, "/assets/main-" + kToken + "\\.css").at(0)).value();
    std::size_t fonts = 0;
    for (const std::string& face : faces) {
        for (const char* ext : {"woff2", "woff", "ttf"}) {
            const auto found =
                keys_matching(table, "/assets/KaTeX_" + face + "-" + kToken + "\\." + ext);
            // This one font is expected inside the stylesheet as a data URL, so it must have no
            // key of its own.
            const bool inlined = face == "Size3-Regular" && std::string(ext) == "woff2";
            // The hyphen before the token keeps "Main-Bold" from also matching the
            // "Main-BoldItalic" files. The assertion stops the test before found[0] is read from
            // an empty list.
            ASSERT_EQ(found.size(), inlined ? 0u : 1u) << face << "." << ext;
            if (inlined)
                continue;
            ++fonts;
            EXPECT_NE(css.find("url(" + found[0] + ")"), std::string::npos) << found[0];
            const AssetResponse served = serve_asset(table, found[0]);
            EXPECT_EQ(served.content_type,
                      std::string(ext) == "ttf" ? "application/font-sfnt" : "application/font-woff")
                << found[0];
        }
    }
    // 20 faces in 3 formats make 60 files, less the inlined one.
    EXPECT_EQ(fonts, 59u);
    EXPECT_NE(css.find("url(data:font/woff2;base64,"), std::string::npos);
    // A relative font URL left in the stylesheet would mean a reference that was not changed to
    // its key under /assets/.
    EXPECT_EQ(css.find("url(fonts/"), std::string::npos);
}

// Each stream is decoded once here, so damage to a file that no other test names is found as well.
TEST(EmbeddedAssets, ScriptsServeAsJavascriptAndEveryStreamDecodes) {
    const AssetTable& table = embedded_asset_table();
    std::vector<std::string> scripts;
    for (const std::string& key : keys_of(table)) {
        ASSERT_TRUE(asset_bytes(table, key).has_value()) << key;
        if (key.ends_with(".js")) {
            scripts.push_back(key);
            const AssetResponse served = serve_asset(table, key);
            EXPECT_EQ(served.key, key);
            EXPECT_EQ(served.content_type, "text/javascript") << key;
        }
        if (key.ends_with(".css")) {
            EXPECT_EQ(serve_asset(table, key).content_type, "text/css") << key;
        }
    }
    // One digest per script, in key order, over the uncompressed file.
    ASSERT_EQ(table.script_digests.size(), scripts.size());
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        // 8 characters of opening quote and "sha256-", 44 of base64 and the closing quote make 53.
        EXPECT_EQ(table.script_digests[i].size(), 53u);
        EXPECT_EQ(table.script_digests[i], csp_digest(asset_bytes(table, scripts[i]).value()))
            << scripts[i];
    }
}

// Equal sizes, no repeated row number and a largest one below the row count together mean that the
// index is a permutation of the rows.
TEST(EmbeddedAssets, IndexListsEveryRowOnceInKeyOrder) {
    const AssetTable& table = embedded_asset_table();
    ASSERT_EQ(table.key_order.size(), table.entries.size());
    std::set<std::uint32_t> rows(table.key_order.begin(), table.key_order.end());
    EXPECT_EQ(rows.size(), table.entries.size());
    EXPECT_LT(*rows.rbegin(), table.entries.size());
    for (std::size_t i = 1; i < table.key_order.size(); ++i) {
        // The comparison is strict, so two rows with the same key would fail too.
        EXPECT_LT(table.entries[table.key_order[i - 1]].key_view(),
                  table.entries[table.key_order[i]].key_view());
    }
}

} // namespace
} // namespace capsulon
