/*
 * Checks that the context text is cut by visible characters rather than bytes or code points, and
 * that the JSON form round-trips, requires its keys and applies the same cut.
 */
#include "core/wire/session_context.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

std::string repeated(std::string_view piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

TEST(SessionContext, KeepsTheFirst400Characters) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, five scalars
    struct Row {
        std::string text;
        std::string kept;
    };
    // In the third row the family emoji is the 400th character, so it stays whole and "b" goes. It
    // takes 18 bytes in UTF-8, so a cut by bytes or scalars would give another result.
    const Row rows[] = {
        {repeated("x", 1000), repeated("x", 400)},
        {repeated("x", 400), repeated("x", 400)},
        {repeated("č", 399) + family + "b", repeated("č", 399) + family},
        {repeated(family, 401), repeated(family, 400)},
        {"", ""},
    };
    for (const Row& row : rows) {
        SessionContext context({{"app", "Mail"}}, row.text);
        EXPECT_EQ(context.text, row.kept);
        EXPECT_EQ(context.general, (std::vector<SessionContext::Field>{{"app", "Mail"}}));
    }
}

TEST(SessionContext, JsonForm) {
    SessionContext context({{"app", "Mail"}, {"pole", "Předmět"}}, "Ahoj \"Petře\"");
    const nlohmann::json j = context;
    // nlohmann::json sorts object keys, so "general" comes before "text" whatever order the code
    // adds them in.
    EXPECT_EQ(j.dump(),
              R"({"general":[{"key":"app","value":"Mail"},{"key":"pole","value":"Předmět"}],"text":"Ahoj \"Petře\""})");
    EXPECT_EQ(j.get<SessionContext>(), context);
    EXPECT_EQ(nlohmann::json(SessionContext()).dump(), R"({"general":[],"text":""})");
}

TEST(SessionContext, DecodingNeedsEveryKey) {
    const char* broken[] = {
        R"({"text":""})",
        R"({"general":[]})",
        R"({"general":[{"key":"a"}],"text":""})",
        R"({"general":[{"value":"b"}],"text":""})",
        R"({"general":[{"key":"a","value":1}],"text":""})",
        R"({"general":{},"text":""})",
        R"({"general":[],"text":null})",
    };
    for (const char* text : broken) {
        // The texts are all well-formed JSON, so the exception comes from the conversion and not
        // from parse().
        EXPECT_THROW(nlohmann::json::parse(text).get<SessionContext>(), nlohmann::json::exception) << text;
    }
}

TEST(SessionContext, DecodedTextIsCutToo) {
    // The JSON is built by hand because a SessionContext would already have cut the 450
    // characters.
    const nlohmann::json j = {{"general", nlohmann::json::array()}, {"text", repeated("a", 450)}};
    EXPECT_EQ(j.get<SessionContext>().text, repeated("a", 400));
}

}  // namespace
}  // namespace velmar
