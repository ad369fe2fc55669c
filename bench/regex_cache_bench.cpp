// A lookup in the pattern cache once it holds what the warm-up compiles:
// the cost every stage pays per pattern and dictation.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/text/regex_cache.h"

namespace {

// About as many patterns as the warm-up with the shipped pack leaves, of the
// shape of the alias patterns.
std::vector<std::string> patterns() {
    std::vector<std::string> all;
    for (int n = 0; n < 150; ++n) {
        all.push_back("(?<![\\p{L}\\p{N}])(?:termín" + std::to_string(n) + ")(?![\\p{L}\\p{N}])");
    }
    return all;
}

void BM_RegexCacheHit(benchmark::State& state) {
    const std::vector<std::string> all = patterns();
    auto& cache = velmar::RegexCache::shared();
    for (const auto& pattern : all) cache.regex(pattern, platform::RegexOptions::caseInsensitive);
    std::size_t i = 0;
    for (auto _ : state) {
        auto re = cache.regex(all[i], platform::RegexOptions::caseInsensitive);
        benchmark::DoNotOptimize(re);
        i = (i + 37) % all.size();
    }
}
BENCHMARK(BM_RegexCacheHit);

}  // namespace
