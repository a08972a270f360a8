/*
 * Tests how a page request becomes bytes and a content type. Small tables are built in memory from
 * Brotli streams, then queried at each level: asset_path_of_request cleans up the request,
 * find_asset looks a key up through the order index, asset_bytes decodes the stream, and
 * asset_content_type picks the type. serve_asset joins these steps and adds the fallbacks, ending
 * at the capsule page /index.html. A stream that can't be decoded is treated like a missing key at
 * both the asset_bytes and serve_asset levels.
 */
#include "app/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace capsulon {
namespace {

// Returns one complete Brotli stream. The buffer starts at the encoder's upper bound plus some
// slack. The variable size goes in as the capacity and comes back as the length written, so the
// final resize drops the unused tail.
std::vector<unsigned char> compress(const std::string& bytes) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    std::size_t size = out.size();
    const bool ok = BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data());
    // EXPECT is used because ASSERT returns without a value and would not compile in this
    // function.
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

// A small table built like the generated one, owning its keys and streams.
struct TestTable {
    std::vector<std::string> keys;
    std::vector<std::vector<unsigned char>> streams;
    std::vector<AssetEntry> entries;
    std::vector<std::uint32_t> order;
    AssetTable table;

    // files: key -> content, compressed; raw: key -> stream stored as given.
    TestTable(const std::vector<std::pair<std::string, std::string>>& files,
              const std::vector<std::pair<std::string, std::vector<unsigned char>>>& raw = {}) {
        for (const auto& [key, content] : files) {
            keys.push_back(key);
            streams.push_back(compress(content));
        }
        for (const auto& [key, stream] : raw) {
            keys.push_back(key);
            streams.push_back(stream);
        }
        // The entries keep raw pointers into keys and streams, so this loop must wait until both
        // vectors are complete. A later push_back could reallocate keys, and short strings keep
        // their characters inside the object, so their data() would change.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            entries.push_back(
                {keys[i].data(), keys[i].size(), streams[i].data(), streams[i].size()});
        }
        order = key_order_of(entries);
        // The script digests stay empty, since these tests look only at lookup, decoding and
        // types.
        table = AssetTable{entries, order, {}};
    }
    // A copied entry would still point into the first object's strings and streams, so copying is
    // ruled out.
    TestTable(const TestTable&) = delete;
    TestTable& operator=(const TestTable&) = delete;
};

// These constants must stand above kFiles, which copies them while it is initialised. Within one
// source file, such objects are set up in order of definition.
const std::string kIndex = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><body>capsule</body></html>";
const std::string kSettings = "<!doctype html><html><body>settings</body></html>";
const std::string kScript = "import{invoke as t}from\"./event-Ab_c-123.js\";t(\"get_settings\");";
const std::string kStyles = "body{margin:0}";
// The length is given because the text holds zero bytes, and a plain literal would end at the
// first one. Four signature bytes, four more and "rest" make 12.
const std::string kWoff2 = std::string("wOF2\0\1\0\0rest", 12);
const std::string kWoff = std::string("wOFF\0\1\0\0rest", 12);
const std::string kTtf = std::string("\0\1\0\0\0\x10\0\x80rest", 12);
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";

// Rows deliberately out of key order: lookups must go through the index.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"/settings.html", kSettings},
    {"/assets/main-Ab_c-123.js", kScript},
    {"/index.html", kIndex},
    {"/assets/main-Xy9-_0aB.css", kStyles},
    {"/assets/KaTeX_Main-Regular-aaaaaaaa.woff2", kWoff2},
    {"/assets/KaTeX_Main-Regular-bbbbbbbb.woff", kWoff},
    {"/assets/KaTeX_Main-Regular-cccccccc.ttf", kTtf},
    {"/assets/logo.svg", kSvg},
    {"/assets/worker.mjs", "export {};"},
    {"/docs/index.html", "<html><body>docs</body></html>"},
    {"/about.html", "plain words, no markup"},
    {"/a b/c%d.js", "let spaced = 1;"},
    {"/data.bin", std::string("\x01\x02\x03", 3)},
    {"/notes.txt", "just text"},
};

// Half of a valid stream starts well but never reaches its end, so the decoder must notice the
// missing end and not return the part it has.
std::vector<unsigned char> damaged_stream() {
    std::vector<unsigned char> stream = compress(std::string(4000, 'x') + "tail");
    stream.resize(stream.size() / 2); // cut off mid-stream
    return stream;
}

// Holds a request, the key expected to answer it and the expected type. The key differs from the
// request when cleaning or a fallback was involved.
struct ServeCase {
    const char* request;
    const char* key;
    const char* content_type;
};

class AssetServing : public ::testing::TestWithParam<ServeCase> {};

TEST_P(AssetServing, MapsRequestToKeyAndType) {
    // The broken script is present as a key but can't be decoded, so a request for it has to move
    // on to the capsule page.
    const TestTable files(kFiles, {{"/assets/broken-zzzzzzzz.js", damaged_stream()}});
    const ServeCase& c = GetParam();
    const AssetResponse response = serve_asset(files.table, c.request);
    ASSERT_TRUE(response.found) << c.request << ": " << response.error;
    EXPECT_EQ(response.key, c.key) << c.request;
    EXPECT_EQ(response.content_type, c.content_type) << c.request;
    // The body is compared with a direct decode of the expected key, so a right key with another
    // file's bytes would fail.
    EXPECT_EQ(response.bytes, asset_bytes(files.table, c.key).value()) << c.request;
    EXPECT_TRUE(response.error.empty());
}

// The rows show the order of attempts: the cleaned path, then the path with ".html", then with
// "/index.html", then the capsule page. "/settings" stops at the second and "/docs" at the third.
// The type comes from the bytes first, so "/settings" is text/html, while "/about" has neither
// markup nor a suffix and gets application/octet-stream. Percent decoding runs once: "c%25d.js"
// becomes "c%d.js" and stays so, and "%zz" is kept as written.
INSTANTIATE_TEST_SUITE_P(
    Requests, AssetServing,
    ::testing::Values(
        ServeCase{"/index.html", "/index.html", "text/html"},
        ServeCase{"/index.html?lang=zh#top", "/index.html", "text/html"},
        ServeCase{"/index.html#frag?notquery", "/index.html", "text/html"},
        ServeCase{"/", "/index.html", "text/html"}, ServeCase{"", "/index.html", "text/html"},
        ServeCase{"/?x=1", "/index.html", "text/html"},
        ServeCase{"index.html", "/index.html", "text/html"},
        // Case matters: no such key, so the fallbacks end at the capsule page.
        ServeCase{"/Index.html", "/index.html", "text/html"},
        // Unknown script under /assets/: the capsule page, typed by its bytes, not by ".js".
        ServeCase{"/assets/main-nothere0.js", "/index.html", "text/html"},
        ServeCase{"/assets/broken-zzzzzzzz.js", "/index.html", "text/html"},
        ServeCase{"/assets/main-Ab_c-123.js", "/assets/main-Ab_c-123.js", "text/javascript"},
        ServeCase{"/assets/main-Ab_c-123.js?v=2#x", "/assets/main-Ab_c-123.js", "text/javascript"},
        ServeCase{"assets/main-Ab_c-123.js", "/assets/main-Ab_c-123.js", "text/javascript"},
        ServeCase{"/assets/worker.mjs", "/assets/worker.mjs", "text/javascript"},
        ServeCase{"/assets/main-Xy9-_0aB.css", "/assets/main-Xy9-_0aB.css", "text/css"},
        ServeCase{"/assets/KaTeX_Main-Regular-aaaaaaaa.woff2",
                  "/assets/KaTeX_Main-Regular-aaaaaaaa.woff2", "application/font-woff"},
        ServeCase{"/assets/KaTeX_Main-Regular-bbbbbbbb.woff",
                  "/assets/KaTeX_Main-Regular-bbbbbbbb.woff", "application/font-woff"},
        ServeCase{"/assets/KaTeX_Main-Regular-cccccccc.ttf",
                  "/assets/KaTeX_Main-Regular-cccccccc.ttf", "application/font-sfnt"},
        ServeCase{"/assets/logo.svg", "/assets/logo.svg", "image/svg+xml"},
        ServeCase{"/settings.html", "/settings.html", "text/html"},
        ServeCase{"/settings.html/", "/settings.html", "text/html"},
        ServeCase{"/settings", "/settings.html", "text/html"},
        // ".html" appended: typed by the requested path, which has no suffix here.
        ServeCase{"/about", "/about.html", "application/octet-stream"},
        ServeCase{"/about.html", "/about.html", "text/html"},
        ServeCase{"/%61bout.html", "/about.html", "text/html"},
        ServeCase{"/docs", "/docs/index.html", "text/html"},
        ServeCase{"/docs/", "/docs/index.html", "text/html"},
        ServeCase{"/a%20b/c%25d.js", "/a b/c%d.js", "text/javascript"},
        ServeCase{"/a%20b/c%d.js", "/a b/c%d.js", "text/javascript"},
        ServeCase{"/%zz", "/index.html", "text/html"},
        ServeCase{"/data.bin", "/data.bin", "application/octet-stream"},
        ServeCase{"/notes.txt", "/notes.txt", "application/octet-stream"}));

// With no capsule page the last fallback fails too. The error gives the path after cleaning, so
// "%20" shows as a space, the query is gone, and "/" is reported as "/index.html". Other pages of
// the same table are still served.
TEST(AssetServingFailure, MissingCapsulePageFailsWithThePath) {
    const TestTable files({{"/settings.html", kSettings}});
    const AssetResponse nested = serve_asset(files.table, "/assets/x%20y.js?v=1");
    EXPECT_FALSE(nested.found);
    EXPECT_EQ(nested.error, "asset not found: /assets/x y.js");
    EXPECT_TRUE(nested.bytes.empty());

    const AssetResponse root = serve_asset(files.table, "/");
    EXPECT_FALSE(root.found);
    EXPECT_EQ(root.error, "asset not found: /index.html");

    EXPECT_TRUE(serve_asset(files.table, "/settings").found);
}

// A damaged capsule page has nothing to fall back to, so the result is the same error as for an
// absent one.
TEST(AssetServingFailure, UndecodableCapsulePageCountsAsMissing) {
    const TestTable files({{"/settings.html", kSettings}}, {{"/index.html", damaged_stream()}});
    const AssetResponse response = serve_asset(files.table, "/index.html");
    EXPECT_FALSE(response.found);
    EXPECT_EQ(response.error, "asset not found: /index.html");
}

// asset_bytes does no cleaning or fallback, so a missing leading slash or an extra trailing one
// finds nothing. A stream must also end exactly at its last byte: one that is cut, followed by an
// extra byte, empty or invalid gives nullopt.
TEST(AssetBytes, ExactKeyOnlyAndOnlyWholeStreams) {
    std::vector<unsigned char> trailing = compress("complete");
    trailing.push_back(0x00);
    const TestTable files(kFiles, {{"/cut.js", damaged_stream()},
                                   {"/trailing.js", trailing},
                                   {"/empty.js", {}},
                                   {"/garbage.js", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}});
    EXPECT_EQ(asset_bytes(files.table, "/index.html"), kIndex);
    EXPECT_EQ(asset_bytes(files.table, "/assets/KaTeX_Main-Regular-cccccccc.ttf"), kTtf);
    for (const char* absent : {"/INDEX.HTML", "index.html", "/index.htm", "/index.html/", "", "/",
                               "/cut.js", "/trailing.js", "/empty.js", "/garbage.js"}) {
        EXPECT_EQ(asset_bytes(files.table, absent), std::nullopt) << absent;
    }
}

TEST(AssetBytes, OutputFarLargerThanStreamIsDecodedWhole) {
    std::string big;
    for (int i = 0; i < 200000; ++i) {
        big += "line " + std::to_string(i % 97) + "\n";
    }
    const TestTable files({{"/big.js", big}, {"/empty.txt", ""}});
    // Makes sure the case is a real one: about 1.58 million bytes come from a stream under a
    // twentieth of that size, so an output buffer sized by a small multiple of the stream would be
    // too short.
    ASSERT_LT(files.entries[0].data_length * 20, big.size());
    EXPECT_EQ(asset_bytes(files.table, "/big.js"), big);
    // An empty file has a valid, non-empty stream and decodes to an empty string, unlike the
    // zero-byte stream above, which gives nullopt.
    EXPECT_EQ(asset_bytes(files.table, "/empty.txt"), std::string());
}

// In byte order the rows run 2, 1, 3, 0, 4: "/a", "/a/b", "/ab", "/b", then the non-ASCII key,
// whose bytes compare as unsigned. The absent keys include prefixes of real ones, such as "/\xC3",
// so a partial match would be caught.
TEST(AssetLookup, FindsEveryKeyThroughTheIndexWhateverTheRowOrder) {
    const TestTable files(
        {{"/b", "2"}, {"/a/b", "3"}, {"/a", "1"}, {"/ab", "4"}, {"/\xC3\xA9", "5"}});
    for (const auto& key : files.keys) {
        const AssetEntry* entry = find_asset(files.table, key);
        ASSERT_NE(entry, nullptr) << key;
        EXPECT_EQ(entry->key_view(), key);
    }
    for (const char* absent : {"/", "/a/", "/c", "/A", "/\xC3"}) {
        EXPECT_EQ(find_asset(files.table, absent), nullptr) << absent;
    }
    const AssetTable empty{};
    EXPECT_EQ(find_asset(empty, "/index.html"), nullptr);
}

struct TypeCase {
    std::string bytes;
    const char* path;
    const char* content_type;
};

// Leading whitespace and a byte order mark are skipped before the tag test, and the tag name must
// end there, so "<htmlish>" is not HTML. SVG is not known by its bytes and needs its suffix. Only
// the last suffix of the last path segment counts: "/x.js.map" and "/dir.js/file" are both
// application/octet-stream.
TEST(AssetContentType, BytesFirstThenLastSuffixOfTheRequestedPath) {
    const std::vector<TypeCase> cases = {
        {"<!DOCTYPE html><p>", "/x.js", "text/html"},
        {"\xEF\xBB\xBF  \n<html>", "/x.css", "text/html"},
        {"<HEAD>", "/x", "text/html"},
        {"<body class=a>", "/x", "text/html"},
        {"<htmlish>", "/x", "application/octet-stream"},
        {"<svg></svg>", "/x", "application/octet-stream"},
        {"<svg></svg>", "/x.svg", "image/svg+xml"},
        {"wOF2", "/x.js", "application/font-woff"},
        {"wOFF", "/x", "application/font-woff"},
        {std::string("\0\1\0\0", 4), "/x.css", "application/font-sfnt"},
        {"console.log(1)", "/x.js", "text/javascript"},
        {"console.log(1)", "/x.min.mjs", "text/javascript"},
        {"a{}", "/x.css", "text/css"},
        {"hello", "/x.html", "text/html"},
        {"hello", "/x.js.map", "application/octet-stream"},
        {"hello", "/dir.js/file", "application/octet-stream"},
        {"", "/x.js", "text/javascript"},
    };
    for (const TypeCase& c : cases) {
        EXPECT_EQ(asset_content_type(c.bytes, c.path), c.content_type)
            << "bytes '" << c.bytes << "' path " << c.path;
    }
}

// The order of steps shows in the results. The query or fragment is cut first, so "?a" is empty
// and becomes the capsule page. One trailing slash goes before decoding, so "/%41%2f" keeps its
// decoded slash as "/A/". "//" loses one slash and stays "/", without turning into "/index.html".
TEST(AssetRequestPath, NormalisesBeforeLookup) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"?a", "/index.html"},
        {"#a", "/index.html"},
        {"//", "/"},
        {"/a/", "/a"},
        {"a", "/a"},
        {"/%41%2f", "/A/"},
        {"/%", "/%"},
        {"/%4", "/%4"},
        {"/%4g", "/%4g"},
        {"/x?y#z", "/x"},
        {"/%E4%BD%A0", "/\xE4\xBD\xA0"},
    };
    for (const auto& [request, path] : cases) {
        EXPECT_EQ(asset_path_of_request(request), path) << request;
    }
}

} // namespace
} // namespace capsulon
