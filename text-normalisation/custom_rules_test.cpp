/*
 * Exercises the process-wide rule store through its public functions alone: rules go in with
 * add_rule and come back through parse, rule_count and remove_rule. The tests pin down how keys
 * are compared, which side gets trimmed, and what adding the same key twice does. The last one
 * runs adds and lookups from several threads at once.
 */
#include "text-normalisation/custom_rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace textproc::custom_rules {
namespace {

class CustomRulesTest : public ::testing::Test {
protected:
    // Rules outlive a test because the store belongs to the process, so it is emptied on both
    // sides of each one; otherwise the exact counts below would depend on test order.
    void SetUp() override { clear_rules(); }
    void TearDown() override { clear_rules(); }
};

TEST_F(CustomRulesTest, LookupIgnoresCaseAndSurroundingSpace) {
    add_rule("Open AI", "OpenAI");
    EXPECT_EQ(parse("open ai"), "OpenAI");
    EXPECT_EQ(parse(" OPEN AI "), "OpenAI");
    EXPECT_EQ(parse("open  ai"), std::nullopt);  // inner space must match
    EXPECT_EQ(parse("open ai now"), std::nullopt);
}

TEST_F(CustomRulesTest, SecondAddReplacesInPlace) {
    add_rule("gpt", "GPT");
    add_rule("Open AI", "OpenAI");
    // Lower-cases to "open ai", the key already stored, so the count stays at two: "gpt" and "open
    // ai".
    add_rule("OPEN ai", "Open-AI");
    EXPECT_EQ(rule_count(), 2u);
    EXPECT_EQ(parse("open ai"), "Open-AI");
    EXPECT_TRUE(remove_rule("gpt"));
    EXPECT_EQ(parse("Open AI"), "Open-AI");
}

TEST_F(CustomRulesTest, RemoveAndClear) {
    add_rule("Open AI", "OpenAI");
    EXPECT_TRUE(remove_rule("OPEN AI"));
    EXPECT_FALSE(remove_rule("OPEN AI"));
    EXPECT_EQ(rule_count(), 0u);
    add_rule("a", "b");
    add_rule("c", "d");
    clear_rules();
    EXPECT_EQ(rule_count(), 0u);
    EXPECT_EQ(parse("a"), std::nullopt);
}

TEST_F(CustomRulesTest, KeysKeepTheirSpacesAndFullCaseMapping) {
    add_rule(" x ", " X written ");
    EXPECT_EQ(rule_count(), 1u);
    EXPECT_EQ(parse("x"), std::nullopt);  // stored untrimmed, looked up trimmed
    EXPECT_EQ(parse(" x "), std::nullopt);
    // Removal does not trim, so the exact spaces reach the key that parse cannot.
    EXPECT_TRUE(remove_rule(" x "));
    add_rule("\u0130stanbul", "Istanbul ");  // "İ" lower-cases to two scalars
    EXPECT_EQ(parse("i\u0307STANBUL"), "Istanbul ");  // the written form exactly as stored
}

// Run under ThreadSanitizer by the textproc_tsan_tests program as well.
TEST_F(CustomRulesTest, ConcurrentAddsAndLookups) {
    constexpr int kWriters = 4;
    constexpr int kRulesEach = 200;
    std::atomic<bool> go{false};
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kRulesEach; ++i) {
                add_rule("Word " + std::to_string(w) + " " + std::to_string(i), "W" + std::to_string(i));
            }
        });
    }
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kRulesEach; ++i) {
                // A lookup may run before writer 0 has added its rule, so a miss is no error here.
                if (parse("word 0 " + std::to_string(i))) ++found;
                (void)rule_count();
            }
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    // The 4 * 200 keys are all different, so a lost add would leave fewer than 800.
    EXPECT_EQ(rule_count(), static_cast<std::size_t>(kWriters * kRulesEach));
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(parse("WORD " + std::to_string(w) + " 199"), "W199");
}

}  // namespace
}  // namespace textproc::custom_rules
