#include "core/text/regex_cache.h"

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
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

// The least recently used pattern goes first; every later lookup still gets
// the expression of its own pattern.
TEST(RegexCache, KeepsOnlyTheMostRecentlyUsedPatterns) {
    RegexCache cache(3);
    auto a = cache.regex("a+");
    auto b = cache.regex("b+");
    auto c = cache.regex("c+");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(cache.regex("a+").get(), a.get());  // now the most recent
    auto d = cache.regex("d+");
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.regex("a+").get(), a.get());
    EXPECT_EQ(cache.regex("c+").get(), c.get());
    EXPECT_EQ(cache.regex("d+").get(), d.get());
    // "b+" was dropped: compiled again, while the old expression still works for its holder.
    auto again = cache.regex("b+");
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), b.get());
    EXPECT_TRUE(b->found("bbb"));
    EXPECT_EQ(cache.size(), 3u);

    struct Case {
        const char* pattern;
        RegexOptions options;
        const char* text;
        bool found;
    };
    const Case cases[] = {{"a+", RegexOptions::none, "xaax", true},        {"b+", RegexOptions::none, "xaax", false},
                          {"b+", RegexOptions::caseInsensitive, "BB", true}, {"b+", RegexOptions::none, "BB", false},
                          {"d+", RegexOptions::none, "xdx", true},         {"a+", RegexOptions::caseInsensitive, "A", true}};
    for (const Case& test : cases) {
        auto re = cache.regex(test.pattern, test.options);
        ASSERT_TRUE(re) << test.pattern;
        EXPECT_EQ(re->found(test.text), test.found) << test.pattern << " in " << test.text;
        EXPECT_LE(cache.size(), 3u);
    }
}

// What a fuzzed or long-used dictionary does: ever new alias patterns.
TEST(RegexCache, StaysBoundedUnderEverNewPatterns) {
    RegexCache cache(64);
    auto alias = [](int n) { return "(?<![a-z0-9])alias" + std::to_string(n) + "(?![a-z0-9])"; };
    for (int n = 0; n < 500; ++n) {
        auto re = cache.regex(alias(n), RegexOptions::caseInsensitive);
        ASSERT_TRUE(re) << n;
        EXPECT_TRUE(re->found("je to ALIAS" + std::to_string(n) + ".")) << n;
        EXPECT_FALSE(re->found("alias" + std::to_string(n) + "0")) << n;
        ASSERT_LE(cache.size(), 64u);
    }
    EXPECT_EQ(cache.size(), 64u);
    EXPECT_EQ(cache.capacity(), 64u);
    EXPECT_EQ(RegexCache::shared().capacity(), RegexCache::kDefaultCapacity);
}

// Threads that keep pushing each other's patterns out still each get the
// expression of the pattern they asked for.
TEST(RegexCache, ConcurrentCallersOfAFullCacheGetTheirOwnPatterns) {
    RegexCache cache(8);
    constexpr int kThreads = 6;
    constexpr int kPatterns = 24;
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 300; ++i) {
                const int p = (i * 7 + t * 5) % kPatterns;
                auto re = cache.regex("^word" + std::to_string(p) + "$");
                if (!re || !re->found("word" + std::to_string(p)) || re->found("word" + std::to_string(p + 1))) ++wrong;
                if (cache.size() > 8) ++wrong;
            }
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(cache.size(), 8u);
}

// A compiler that holds the compile of one pattern until the test lets it go.
struct HeldCompile {
    std::string pattern;
    std::latch started{1};
    std::latch release{1};
    std::atomic<int> compiles{0};

    RegexCache::Compiler compiler() {
        return [this](std::string_view p, RegexOptions options) {
            ++compiles;
            if (p == pattern) {
                started.count_down();
                release.wait();
            }
            return platform::Regex::compile(p, options);
        };
    }
};

TEST(RegexCache, LookupOfACachedPatternIsNotHeldUpByAnotherCompile) {
    HeldCompile held{"slow-(\\d+)"};
    RegexCache cache(8, held.compiler());
    auto cachedBefore = cache.regex("fast-(\\d+)");
    ASSERT_TRUE(cachedBefore);

    std::future<std::shared_ptr<const platform::Regex>> slow =
        std::async(std::launch::async, [&] { return cache.regex("slow-(\\d+)"); });
    held.started.wait();  // the slow compile is under way and stays so until released

    // Run apart so that a lookup that waits for the compile fails the test instead of hanging it.
    std::future<std::shared_ptr<const platform::Regex>> lookup =
        std::async(std::launch::async, [&] { return cache.regex("fast-(\\d+)"); });
    const bool answered = lookup.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    held.release.count_down();
    ASSERT_TRUE(answered);
    EXPECT_EQ(lookup.get().get(), cachedBefore.get());
    EXPECT_EQ(cache.size(), 1u);

    auto compiled = slow.get();
    ASSERT_TRUE(compiled);
    EXPECT_TRUE(compiled->found("slow-12"));
    EXPECT_EQ(cache.regex("slow-(\\d+)").get(), compiled.get());
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(held.compiles.load(), 2);
}

// Two callers compile one pattern at the same time: the expression stored
// first is the one both get, and the cache holds it once.
TEST(RegexCache, CallersRacingOnOnePatternShareTheStoredExpression) {
    std::latch bothCompiling(2);
    std::atomic<int> compiles{0};
    std::atomic<int> overlapped{0};
    RegexCache cache(8, [&](std::string_view p, RegexOptions options) {
        ++compiles;
        bothCompiling.count_down();
        // Waits for the other compile to start; bounded, so that a cache that
        // compiles one at a time fails the test instead of hanging it.
        for (int i = 0; i < 3000 && !bothCompiling.try_wait(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (bothCompiling.try_wait()) ++overlapped;
        return platform::Regex::compile(p, options);
    });
    auto first = std::async(std::launch::async, [&] { return cache.regex("race-(\\p{L}+)"); });
    auto second = std::async(std::launch::async, [&] { return cache.regex("race-(\\p{L}+)"); });
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_TRUE(a->found("race-ahoj"));
    EXPECT_EQ(compiles.load(), 2);
    EXPECT_EQ(overlapped.load(), 2);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.regex("race-(\\p{L}+)").get(), a.get());
}

TEST(ReplacingRegex, TemplatesAndInvalidPattern) {
    EXPECT_EQ(replacingRegex("10:30 a 11:45", "(\\d+):(\\d+)", "$1.$2"), "10.30 a 11.45");
    EXPECT_EQ(replacingRegex("beze změny", "([", "x"), "beze změny");
    EXPECT_EQ(replacingRegex("kůň  kůň", "\\s+", " "), "kůň kůň");
}

}  // namespace
}  // namespace velmar
