// Serving the embedded pages: key lookup, fallbacks, Brotli decompression and
// content typing, as the page scheme pays it once per request while pages and
// fonts load.
#include "app/asset_table.h"
#include "app/assets.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace capsulon {
namespace {

// The capsule page's own script, as its page names it: the first script element's source.
std::optional<std::string> capsule_script_path() {
    const std::optional<std::string> page = asset_bytes(embedded_asset_table(), "/index.html");
    if (!page) {
        return std::nullopt;
    }
    const std::string_view html = *page;
    const std::size_t script = html.find("<script");
    const std::string_view marker = "src=\"";
    const std::size_t source = html.find(marker, script);
    if (script == std::string_view::npos || source == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t start = source + marker.size();
    const std::size_t end = html.find('"', start);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(html.substr(start, end - start));
}

// The typesetter's most used face, the one every formula needs.
std::optional<std::string> katex_font_path() {
    const AssetTable& table = embedded_asset_table();
    for (const AssetEntry& entry : table.entries) {
        const std::string_view key = entry.key_view();
        if (key.find("KaTeX_Main-Regular") != std::string_view::npos && key.ends_with(".woff2")) {
            return std::string(key);
        }
    }
    return std::nullopt;
}

void serve_repeatedly(benchmark::State& state, const std::optional<std::string>& path) {
    if (!path) {
        state.SkipWithError("asset not in the embedded table");
        return;
    }
    const AssetTable& table = embedded_asset_table();
    std::int64_t served = 0;
    for (auto _ : state) {
        AssetResponse response = serve_asset(table, *path);
        benchmark::DoNotOptimize(response.bytes.data());
        benchmark::ClobberMemory();
        if (!response.found) {
            state.SkipWithError("asset not served");
            return;
        }
        served += static_cast<std::int64_t>(response.bytes.size());
    }
    state.SetBytesProcessed(served);
    state.SetLabel(*path);
}

void BM_ServeIndexHtml(benchmark::State& state) {
    serve_repeatedly(state, std::string("/index.html"));
}
BENCHMARK(BM_ServeIndexHtml);

void BM_ServeCapsuleScript(benchmark::State& state) {
    static const std::optional<std::string> path = capsule_script_path();
    serve_repeatedly(state, path);
}
BENCHMARK(BM_ServeCapsuleScript);

void BM_ServeKatexFont(benchmark::State& state) {
    static const std::optional<std::string> path = katex_font_path();
    serve_repeatedly(state, path);
}
BENCHMARK(BM_ServeKatexFont);

// A path that is not a key walks every fallback before it ends at the capsule page.
void BM_ServeUnknownPathFallback(benchmark::State& state) {
    serve_repeatedly(state, std::string("/assets/missing-00000000.js?v=1#top"));
}
BENCHMARK(BM_ServeUnknownPathFallback);

} // namespace
} // namespace capsulon
