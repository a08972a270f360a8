// The depth check every page call passes before it is parsed, and the parse that
// follows for an ordinary call: a hostile call costs at most one pass over its
// bytes, and one nested too deeply stops the pass at the first level too many.
#include "app/page_args.h"

#include <benchmark/benchmark.h>

#include <string>

namespace capsulon {
namespace {

std::string nested_call(std::size_t depth) {
    return R"({"cmd":"save_link_handlers","args":{"handlers":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
}

void BM_DepthCheckRejectsDeepCall(benchmark::State& state) {
    const std::string text = nested_call(60000); // about 120 KB
    for (auto _ : state) {
        const bool refused = nests_deeper_than(text, max_page_call_depth);
        benchmark::DoNotOptimize(refused);
        if (!refused) {
            state.SkipWithError("a 60,000-level call passed the check");
            return;
        }
    }
}
BENCHMARK(BM_DepthCheckRejectsDeepCall);

void BM_DepthCheckAndParseLinkHandlers(benchmark::State& state) {
    const std::string text =
        R"({"handlers":[{"id":"1","name":"视频","pattern":"^https://v\\.example\\.com/","app_path":"/usr/bin/mpv","enabled":true},["2","图","\\.png$","/usr/bin/eog"]]})";
    for (auto _ : state) {
        auto parsed = parse_page_args(text);
        benchmark::DoNotOptimize(parsed.value);
    }
}
BENCHMARK(BM_DepthCheckAndParseLinkHandlers);

} // namespace
} // namespace capsulon
