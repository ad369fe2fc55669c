/*
 * Checks that identifiers survive the trip through text and JSON, that malformed text is refused,
 * and that random ones carry the right marker bits. Fixed samples pin the exact text and byte
 * positions, while the random tests check properties that must hold for whatever bytes are drawn.
 */
#include "platform/json/uuid.h"

#include <set>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace platform {
namespace {

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
    auto lower = Uuid::fromString("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    auto upper = Uuid::fromString("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->uuidString(), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    EXPECT_EQ(lower->bytes()[0], 0x0F);
    EXPECT_EQ(lower->bytes()[15], 0xF0);
    EXPECT_EQ(Uuid().uuidString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(Uuid().isNil());
}

TEST(Uuid, RejectsEverythingButTheHyphenatedForm) {
    // Several entries are 36 characters long on purpose, so they pass the length check and must be
    // caught by the hyphen or digit checks. The leading plus sign is one that a general number
    // parser might accept.
    for (const char* text : {
             "",
             "0F1E2D3C4B5A697887960A5B4C3D2E1F0",        // no hyphens
             "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F",      // one digit short
             "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F00",    // one digit long
             "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}",   // braces
             "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1G0",     // not hexadecimal
             "0F1E2D3C4-B5A-6978-8796-A5B4C3D2E1F0",     // hyphen misplaced
             "0F1E2D3C-4B5A-6978-8796_A5B4C3D2E1F0",     // another separator
             " 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F",     // white space
             "+F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
         }) {
        EXPECT_FALSE(Uuid::fromString(text)) << text;
    }
}

TEST(Uuid, RandomIsVersionFourAndUnique) {
    // Inserting here exercises the std::hash specialization together with equality.
    std::unordered_set<Uuid> seen;
    std::vector<Uuid> uuids = Uuid::random(1000);
    ASSERT_EQ(uuids.size(), 1000u);
    // The batch and the single draws share one set, so a repeat between the two ways of drawing
    // would also show.
    for (int i = 0; i < 1000; ++i) uuids.push_back(Uuid::random());
    for (const Uuid& uuid : uuids) {
        std::string text = uuid.uuidString();
        // Position 14 is the first digit of byte 6, and position 19 the first digit of byte 8,
        // whose top two bits are fixed at 10. That leaves 8, 9, A or B.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(Uuid::fromString(text), uuid);
        EXPECT_TRUE(seen.insert(uuid).second) << text;
    }
}

TEST(Uuid, OrderMatchesTheOrderOfTheText) {
    std::set<Uuid> ordered;
    std::set<std::string> texts;
    for (int i = 0; i < 50; ++i) {
        Uuid uuid = Uuid::random();
        ordered.insert(uuid);
        texts.insert(uuid.uuidString());
    }
    auto text = texts.begin();
    // Both sets hold the same number of entries, since different bytes give different text, so the
    // two iterators stay in step.
    for (const Uuid& uuid : ordered) EXPECT_EQ(uuid.uuidString(), *text++);
}

TEST(Uuid, JsonIsTheUpperCaseStringAndMalformedValuesThrow) {
    Uuid uuid = *Uuid::fromString("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    nlohmann::json j = uuid;
    EXPECT_EQ(j, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    EXPECT_EQ(nlohmann::json("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0").get<Uuid>(), uuid);
    // The vector conversion calls Uuid's from_json for its elements.
    EXPECT_EQ(nlohmann::json::parse(R"(["0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"])").get<std::vector<Uuid>>(),
              std::vector<Uuid>{uuid});
    EXPECT_THROW(nlohmann::json("not-a-uuid").get<Uuid>(), nlohmann::json::type_error);
    EXPECT_THROW(nlohmann::json(12).get<Uuid>(), nlohmann::json::type_error);
    // A null is not read as the nil identifier; it throws like any other value that is not a
    // string.
    EXPECT_THROW(nlohmann::json().get<Uuid>(), nlohmann::json::type_error);
}

}  // namespace
}  // namespace platform
