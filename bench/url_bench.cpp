// Text handling on the way to the network and to the opener: escaping a query
// value, and checking an address before anything opens it.
#include "app/http_client.h"
#include "links/url_check.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <variant>

namespace capsulon {
namespace {

void BM_PercentEncodeLyricQuery(benchmark::State& state) {
    const std::string_view query = "陈奕迅 富士山下 (Live) - Eason Chan & Friends";
    for (auto _ : state) {
        const std::string encoded = percent_encode(query);
        benchmark::DoNotOptimize(encoded.data());
    }
    // The rate counts the bytes of the unescaped query, not the longer encoded text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * query.size()));
}
BENCHMARK(BM_PercentEncodeLyricQuery);

// Times one address check and compares each verdict with the expected one. A result that holds a
// std::string counts as accepted, and any other alternative as refused.
void validate_repeatedly(benchmark::State& state, std::string_view address, bool expect_valid) {
    for (auto _ : state) {
        auto checked = validate_url(address);
        benchmark::DoNotOptimize(checked);
        if (std::holds_alternative<std::string>(checked) != expect_valid) {
            // SkipWithError marks the run as failed but does not leave the loop, so the return has
            // to follow it.
            state.SkipWithError("unexpected result of the address check");
            return;
        }
    }
}

void BM_ValidateUrlAccepted(benchmark::State& state) {
    validate_repeatedly(
        state, "https://www.bilibili.com/video/BV1xx411c7mD/?spm_id_from=333.788&p=2#reply", true);
}
BENCHMARK(BM_ValidateUrlAccepted);

void BM_ValidateUrlRefusedScheme(benchmark::State& state) {
    validate_repeatedly(state, "javascript:alert(document.cookie)", false);
}
BENCHMARK(BM_ValidateUrlRefusedScheme);

// The scheme is the one accepted above and the host contains a space, so this times a refusal that
// does not depend on the scheme.
void BM_ValidateUrlMalformed(benchmark::State& state) {
    validate_repeatedly(state, "https://exa mple.com/path", false);
}
BENCHMARK(BM_ValidateUrlMalformed);

} // namespace
} // namespace capsulon
