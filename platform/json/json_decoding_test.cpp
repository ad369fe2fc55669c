/*
 * Checks the member helpers, the depth-limited parse and the whole-number conversion against small
 * documents. The helper tests read one shared constant object whose members each provoke a
 * particular outcome, so changing a value there can change what several tests prove. Failures are
 * checked by exception type, and in the strict and missing-member cases also by a fragment of the
 * message. The parse and number tests build their own input, much of it sitting exactly on a limit
 * or one step past it.
 */
#include "platform/json/json_decoding.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/testing/nested_json.h"
#include "platform/json/uuid.h"

namespace platform {
namespace {

using nlohmann::json;

// The parser stores 3 as unsigned, -1 as signed and 4.0 as floating, so these members reach the
// different number branches of the integer decoding. 300 is too large for both uint8_t (255) and
// int8_t (127).
const json kEntry = json::parse(R"({
    "id": "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
    "canonical": "Velmar",
    "aliases": ["velmár", "velmaar"],
    "frequency": 3,
    "whole": 4.0,
    "half": 3.5,
    "big": 300,
    "negative": -1,
    "confidence": 0.75,
    "enabled": true,
    "lastUsedAt": null,
    "flag": 1
})");

TEST(JsonDecoding, TolerantHelpersFallBackOnMissingNullAndWrongType) {
    EXPECT_EQ(valueOr<std::string>(kEntry, "canonical", "?"), "Velmar");
    EXPECT_EQ(valueOr<std::string>(kEntry, "category", "other"), "other");      // missing
    EXPECT_EQ(valueOr<double>(kEntry, "lastUsedAt", -1), -1);                     // null
    EXPECT_EQ(valueOr<std::string>(kEntry, "frequency", "?"), "?");              // wrong type
    EXPECT_EQ(valueOr<bool>(kEntry, "flag", false), false);                       // 1 is no boolean
    EXPECT_EQ(valueOr<int>(kEntry, "half", 0), 0);                                // not whole
    EXPECT_EQ(valueOr<std::uint8_t>(kEntry, "big", 7), 7);                        // does not fit
    // The sign is tested before the value is converted to unsigned; converted first, -1 would
    // become a huge number.
    EXPECT_EQ(valueOr<unsigned>(kEntry, "negative", 7u), 7u);
    // 4.0 is stored as floating but equals its truncation, so it is taken as 4.
    EXPECT_EQ(valueOr<int>(kEntry, "whole", 0), 4);
    EXPECT_EQ(valueOr<double>(kEntry, "frequency", 0), 3.0);                      // integers are numbers
    // The type_error from Uuid's from_json is rethrown with the member's name, then caught in
    // optionalValue and turned into nullopt, which picks the fallback.
    EXPECT_EQ(valueOr<Uuid>(kEntry, "canonical", Uuid()), Uuid());                // from_json refuses
    EXPECT_EQ(valueOr<std::vector<std::string>>(kEntry, "aliases", {}),
              (std::vector<std::string>{"velmár", "velmaar"}));
    EXPECT_EQ(valueOr<int>(json::array({1, 2}), "frequency", 9), 9);              // not an object

    // The stored text is upper case and the expected one lower case; they match because the parsed
    // bytes are compared.
    EXPECT_EQ(optionalValue<Uuid>(kEntry, "id"), Uuid::fromString("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
    EXPECT_EQ(optionalValue<double>(kEntry, "lastUsedAt"), std::nullopt);
    EXPECT_EQ(optionalValue<int>(kEntry, "canonical"), std::nullopt);
}

// Absent and null members still give the fallback or nullopt here. What differs from the tolerant
// helpers is that a wrong type, or a value that is not an object, reaches the caller as an
// exception.
TEST(JsonDecoding, StrictHelpersThrowOnlyOnAWrongType) {
    EXPECT_EQ(strictValueOr<std::string>(kEntry, "category", "other"), "other");
    EXPECT_EQ(strictValueOr<double>(kEntry, "lastUsedAt", -1), -1);
    EXPECT_EQ(strictValueOr<std::int64_t>(kEntry, "frequency", 0), 3);
    EXPECT_EQ(strictOptionalValue<double>(kEntry, "lastUsedAt"), std::nullopt);
    EXPECT_EQ(strictOptionalValue<bool>(kEntry, "enabled"), true);

    struct Bad {
        const char* key;
        // Wrapping each read in a function lets one table hold calls for different target types,
        // and delays the throw until the loop runs it.
        std::function<void()> read;
        const char* message;
    };
    const Bad cases[] = {
        {"string for int", [] { strictValueOr<int>(kEntry, "canonical", 0); },
         R"(member "canonical" must be an integer, but is string)"},
        {"number for string", [] { strictOptionalValue<std::string>(kEntry, "frequency"); },
         R"(member "frequency" must be a string, but is number)"},
        {"fraction for int", [] { strictValueOr<int>(kEntry, "half", 0); },
         R"(member "half" must be a whole number that fits its integer type, but is 3.5)"},
        {"too big", [] { strictValueOr<std::int8_t>(kEntry, "big", 0); }, R"(member "big")"},
        {"integer for bool", [] { strictValueOr<bool>(kEntry, "flag", false); },
         R"(member "flag" must be a boolean, but is number)"},
        {"bad uuid", [] { strictOptionalValue<Uuid>(kEntry, "canonical"); },
         R"(member "canonical": [json.exception.type_error.302] invalid UUID string "Velmar")"},
        {"not an object", [] { strictOptionalValue<int>(json("text"), "frequency"); },
         "expected an object, but is string"},
    };
    // Messages are searched for a fragment because what() starts with the library's own prefix.
    // Another exception type would escape this catch and fail the test, so the loop also pins
    // type_error for the values that do not fit.
    for (const auto& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.key << ": no error";
        } catch (const nlohmann::json::type_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.key << ": " << error.what();
        }
    }
}

TEST(JsonDecoding, RequiredValueNeedsThePresentMemberOfTheRightType) {
    EXPECT_EQ(requiredValue<std::string>(kEntry, "canonical"), "Velmar");
    EXPECT_EQ(requiredValue<double>(kEntry, "confidence"), 0.75);
    try {
        requiredValue<std::string>(kEntry, "category");
        ADD_FAILURE() << "no error";
    } catch (const nlohmann::json::out_of_range& error) {
        EXPECT_NE(std::string(error.what()).find(R"(member "category" is missing)"), std::string::npos);
    }
    // A null member is present, so requiredValue finds it and the decoding rejects its type. That
    // gives type_error, where the absent "category" gave out_of_range.
    EXPECT_THROW(requiredValue<double>(kEntry, "lastUsedAt"), nlohmann::json::type_error);  // null
    EXPECT_THROW(requiredValue<int>(kEntry, "canonical"), nlohmann::json::type_error);
}

TEST(JsonDecoding, BoundedParseRefusesDocumentsNestedTooDeep) {
    using testing::nestedArrays;
    struct Case {
        std::string text;
        bool accepted;
    };
    // The enclosing object counts as one level: with the limit at 256, it may hold 255 nested
    // arrays but not 256. In the last case the brackets inside the string open nothing, so the
    // depth is just 4.
    const Case cases[] = {
        {nestedArrays(maxJsonDepth), true},
        {nestedArrays(maxJsonDepth + 1), false},
        {R"({"a":)" + nestedArrays(maxJsonDepth - 1) + "}", true},
        {R"({"a":)" + nestedArrays(maxJsonDepth) + "}", false},
        // Deep enough to overflow the stack of any recursive writer.
        {R"({"a":)" + nestedArrays(70000) + "}", false},
        {R"({"a":[1,{"b":[]}],"c":"[[[["})", true},
    };
    for (const Case& c : cases) {
        // The text is cut to 40 characters because the deepest case is 140006 bytes long.
        SCOPED_TRACE(c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) + " bytes)");
        if (c.accepted) {
            EXPECT_EQ(parseBoundedJson(c.text), json::parse(c.text));
        } else {
            EXPECT_THROW(parseBoundedJson(c.text), nlohmann::json::out_of_range);
        }
    }
    // Broken syntax within the depth limit keeps its own exception type, so callers can tell it
    // from excessive nesting.
    EXPECT_THROW(parseBoundedJson("[1,"), nlohmann::json::parse_error);
    EXPECT_THROW(parseBoundedJson("[[[]]]", 2), nlohmann::json::out_of_range);
}

TEST(JsonDecoding, WholeNumbersComeOnlyWithinTheirRange) {
    using nlohmann::json;
    // json(3) built from an int is stored as signed, unlike a parsed 3, so this takes the signed
    // branch.
    EXPECT_EQ(wholeJsonNumber<std::int64_t>(json(3)), 3);
    EXPECT_EQ(wholeJsonNumber<std::int64_t>(json(-3)), -3);
    EXPECT_EQ(wholeJsonNumber<std::int64_t>(json(3.0)), 3);
    // The range for a double is half open: -2^63 is exactly INT64_MIN and is accepted, while 2^63
    // in the list below is one past the maximum and is refused.
    EXPECT_EQ(wholeJsonNumber<std::int64_t>(json(-0x1p63)), INT64_MIN);
    for (const json& refused : {json(3.5), json(1e30), json(0x1p63), json(18446744073709551615u), json("3"),
                                json(true), json(nullptr)}) {
        EXPECT_FALSE(wholeJsonNumber<std::int64_t>(refused)) << refused.dump();
    }
    EXPECT_EQ(wholeJsonNumber<std::int32_t>(json(2147483647)), 2147483647);
    EXPECT_FALSE(wholeJsonNumber<std::int32_t>(json(2147483648)));
    EXPECT_FALSE(wholeJsonNumber<std::uint8_t>(json(-1)));
    // uint8_t has 8 value bits, so the double must be below 256 and 255.0 is the largest that
    // passes.
    EXPECT_EQ(wholeJsonNumber<std::uint8_t>(json(255.0)), 255);
}

}  // namespace
}  // namespace platform
