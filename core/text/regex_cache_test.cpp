#include "core/text/regex_cache.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

using platform::RegexOptions;

TEST(RegexCache, KeysFollowTheStoredForm) {
    EXPECT_EQ(RegexCache::key("a+", RegexOptions::none), "a+");
    EXPECT_EQ(RegexCache::key("a+", RegexOptions::caseInsensitive), "1:a+");
    EXPECT_EQ(RegexCache::key("a+", RegexOptions::caseInsensitive | RegexOptions::anchorsMatchLines), "17:a+");
}

TEST(RegexCache, SameInstanceForAPatternAndSeparateEntriesPerOptions) {
    auto& cache = RegexCache::shared();
    auto a = cache.regex("cache-test-(\\d+)");
    auto b = cache.regex("cache-test-(\\d+)");
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    auto ci = cache.regex("cache-test-(\\d+)", RegexOptions::caseInsensitive);
    ASSERT_TRUE(ci);
    EXPECT_NE(a.get(), ci.get());
    EXPECT_TRUE(ci->found("CACHE-TEST-1"));
    EXPECT_FALSE(a->found("CACHE-TEST-1"));
}

TEST(RegexCache, InvalidPatternIsNeverStored) {
    auto& cache = RegexCache::shared();
    const std::size_t before = cache.size();
    EXPECT_EQ(cache.regex("cache-test-(["), nullptr);
    EXPECT_EQ(cache.regex("cache-test-(["), nullptr);
    EXPECT_EQ(cache.size(), before);
}

TEST(RegexCache, ConcurrentCallersShareOneCompiledExpression) {
    auto& cache = RegexCache::shared();
    constexpr int kThreads = 8;
    constexpr int kPatterns = 50;
    std::vector<std::vector<const platform::Regex*>> seen(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int p = 0; p < kPatterns; ++p) {
                auto re = cache.regex("concurrent-" + std::to_string(p) + "-(\\p{L}+)");
                seen[t].push_back(re.get());
                // Use the shared expression while others compile.
                if (re) re->matches("concurrent-" + std::to_string(p) + "-ahoj");
            }
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    for (int p = 0; p < kPatterns; ++p) {
        std::set<const platform::Regex*> distinct;
        for (int t = 0; t < kThreads; ++t) distinct.insert(seen[t][p]);
        EXPECT_EQ(distinct.size(), 1u) << p;
        EXPECT_NE(*distinct.begin(), nullptr);
    }
}

TEST(ReplacingRegex, TemplatesAndInvalidPattern) {
    EXPECT_EQ(replacingRegex("10:30 a 11:45", "(\\d+):(\\d+)", "$1.$2"), "10.30 a 11.45");
    EXPECT_EQ(replacingRegex("beze změny", "([", "x"), "beze změny");
    EXPECT_EQ(replacingRegex("kůň  kůň", "\\s+", " "), "kůň kůň");
}

}  // namespace
}  // namespace velmar
