/*
 * Checks vocabulary terms, their JSON form, the cleaning of their text and the loaders for both
 * file formats, mostly with tables of inputs and expected results. The file tests write into a
 * temporary folder and load from it. Log output is watched in two ways: the console copy shows the
 * message texts, and the captured records show category, subsystem and level. Many checks compare
 * whole terms, which covers the derived lower-cased text as well.
 */
#include "engine/vocabulary/terms/custom_vocabulary.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/foundation/system/app_logger.h"
#include "platform/files/file_error.h"
#include "engine/hub/testing/console_lines.h"
#include "platform/log/capture_log_sink.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace custom_vocabulary_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

// The loaders' lines, in order; the console copy shows their texts, which the unified log hides.
Strings vocabularyLines(hubtest::ScopedConsoleLines& console) {
    Strings lines;
    for (std::string& line : console.take()) {
        // The tag keeps lines of other loggers out, so the expected lists hold the vocabulary's
        // own lines and nothing else.
        if (line.find("[Coravox.CustomVocabulary]") != std::string::npos) lines.push_back(std::move(line));
    }
    return lines;
}

// Gives each test a temporary folder of its own. Repeated writes under the default name reuse one
// file, so a test has to load it before it writes the next. The name ends in .txt even for JSON
// content, because the format follows from the loader called or from the first byte, not from the
// extension.
class VocabularyFiles : public ::testing::Test {
protected:
    std::filesystem::path write(std::string_view content, std::string_view name = "vocabulary.txt") {
        const std::filesystem::path file = folder_.path() / name;
        testsupport::writeFile(file, content);
        return file;
    }

    testsupport::TempDir folder_;
};

// The numbers are written out instead of being taken from ContextBiasingConstants, so a changed
// default fails here.
void expectDefaultThresholds(const CustomVocabularyContext& context) {
    EXPECT_FLOAT_EQ(context.alpha, 0.5f);
    EXPECT_FLOAT_EQ(context.minCtcScore, -12.0f);
    EXPECT_FLOAT_EQ(context.minSimilarity, 0.52f);
    EXPECT_FLOAT_EQ(context.minCombinedConfidence, 0.54f);
    EXPECT_EQ(context.minTermLength, 3);
}

TEST(CustomVocabularyTermTest, KeepsItsLowercasedTextAndClampsItsSimilarity) {
    struct Case {
        std::optional<float> given;
        std::optional<float> kept;
    };
    // Both ends of the range stay as they are, and values beyond them, infinities included, move
    // to the nearer end. NaN gives 0 because it is not at least 0, and an absent value stays
    // absent instead of becoming 0.
    const Case cases[] = {{-0.3f, 0.0f}, {1.7f, 1.0f}, {0.4f, 0.4f}, {0.0f, 0.0f}, {1.0f, 1.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {-std::numeric_limits<float>::infinity(), 0.0f},
                          {std::numeric_limits<float>::infinity(), 1.0f}, {std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        const CustomVocabularyTerm term("ÉCOLE Straße İ", 500.0f, std::nullopt, std::nullopt, std::nullopt, c.given);
        EXPECT_EQ(term.minSimilarity, c.kept);
        // ß is already lower case and stays. İ becomes an i followed by the combining dot U+0307,
        // so the lower-cased text can hold more characters than the text, and positions in one do
        // not carry over to the other.
        EXPECT_EQ(term.textLowercased, "école straße i\u0307");
        EXPECT_EQ(term.weight, 500.0f);  // never range-checked
    }
}

TEST(CustomVocabularyTermTest, JsonCodingWritesOnlyWhatIsPresent) {
    // The CTC ids are present but empty, which has to stay distinct from absent: they are written
    // as [] and read back as an empty list.
    const CustomVocabularyTerm full("Zephyrine", 2.5f, Strings{"zefirin"}, std::vector<std::int64_t>{5, -1},
                                    std::vector<std::int64_t>{}, 0.7f);
    const nlohmann::json written = full;
    // The comparison is exact. 0.7f widened to a double is about 0.69999999, not the 0.7 parsed
    // here, so to_json has to write the double that the short decimal stands for, not the widened
    // float.
    EXPECT_EQ(written, nlohmann::json::parse(R"({"text":"Zephyrine","weight":2.5,"aliases":["zefirin"],
        "tokenIds":[5,-1],"ctcTokenIds":[],"minSimilarity":0.7})"));
    EXPECT_EQ(written.get<CustomVocabularyTerm>(), full);
    EXPECT_EQ(nlohmann::json(CustomVocabularyTerm("Solo")), nlohmann::json::parse(R"({"text":"Solo"})"));

    // Null members decode as absent, the similarity of -2 is clamped to 0, the unknown member is
    // ignored, and 3.0 is taken as the id 3 because it is whole.
    const auto decoded = nlohmann::json::parse(R"({"text":"Kubernetes","weight":null,"aliases":null,
        "minSimilarity":-2,"tokenIds":[3.0],"colour":"blue"})").get<CustomVocabularyTerm>();
    EXPECT_EQ(decoded, CustomVocabularyTerm("Kubernetes", std::nullopt, std::nullopt, std::vector<std::int64_t>{3},
                                            std::nullopt, 0.0f));
    EXPECT_EQ(decoded.textLowercased, "kubernetes");

    // In order: no text, a null text, a weight that is a string, an id with a fraction and an
    // alias that is a number. Unlike the 3.0 above, 1.5 is refused, not rounded.
    for (const char* broken : {R"({"weight":1})", R"({"text":null})", R"({"text":"A","weight":"heavy"})",
                               R"({"text":"A","tokenIds":[1.5]})", R"({"text":"A","aliases":[1]})"}) {
        EXPECT_THROW(nlohmann::json::parse(broken).get<CustomVocabularyTerm>(), nlohmann::json::exception) << broken;
    }
}

TEST(CustomVocabularyTermTest, ConfigCodingKeepsItsOptionalThresholds) {
    CustomVocabularyConfig config;
    config.terms = {CustomVocabularyTerm("Alpha")};
    // Only this threshold is set; the others have to be left out of the JSON, not written as null
    // or as defaults.
    config.minTermLength = 4;
    const nlohmann::json written = config;
    EXPECT_EQ(written, nlohmann::json::parse(R"({"terms":[{"text":"Alpha"}],"minTermLength":4})"));
    EXPECT_EQ(written.get<CustomVocabularyConfig>(), config);
    // An object without terms is refused, and so is a document that is not an object.
    EXPECT_THROW(nlohmann::json::parse(R"({"alpha":0.3})").get<CustomVocabularyConfig>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"([])").get<CustomVocabularyConfig>(), nlohmann::json::exception);
}

TEST(CustomVocabularyContextTest, SanitizeReportsIssuesInOrderAndMendsWordBreaks) {
    struct Case {
        std::string text;
        std::string cleaned;
        Strings issues;
    };
    const std::string diacritics = "contains diacritics - consider adding ASCII alias";
    // Control characters are looked for in the text as given, the other issues in the mended text.
    // So a tab is reported although it becomes a space, while U+2028, a line separator and not a
    // control character, is mended without an issue. A digit is neither letter, mark nor space, so
    // "Route 66" reports both numbers and unusual characters. Digits go by Unicode category, which
    // is why the Arabic-Indic one counts.
    const Case cases[] = {
        {"Café", "Café", {diacritics}},
        {"Cafe\u0301", "Cafe\u0301", {diacritics}},  // decomposed
        {"Route 66", "Route 66", {"contains numbers", "contains unusual characters"}},
        {"R&D", "R&D", {"contains unusual characters"}},
        {"Zephyrine", "Zephyrine", {}},
        {"O'Brien-Smith\tJr", "O'Brien-Smith Jr", {"contains control characters"}},
        {"New\nYork", "New York", {"contains control characters"}},
        {"New\r\nYork\u2028City", "New York City", {"contains control characters"}},
        {"Ünter\tden Linden 5", "Ünter den Linden 5",
         {"contains control characters", diacritics, "contains numbers", "contains unusual characters"}},
        // A run of white space at either end goes; plain spaces beside a run join it.
        {"\t\nNew\t\vYork\r\n", "New York", {"contains control characters"}},
        {"New \tYork", "New York", {"contains control characters"}},
        {"\t New York", "New York", {"contains control characters"}},
        // Pasted text: a no-break, thin or ideographic space parts words like a plain one.
        {"New\u00a0York", "New York", {}},
        {"New\u2009York", "New York", {}},
        {"New\u3000\u00a0York", "New York", {}},
        {"New\u2028York", "New York", {}},
        {"  New   York  ", "New York", {}},
        {"Ünter\u00a0den Linden", "Ünter den Linden", {diacritics}},
        {"A\u00a0B\u200bC", "A B\u200bC", {"contains control characters", "contains unusual characters"}},
        // A zero-width space is a format character that is not white space: it stays.
        {"Zero\u200BWidth", "Zero\u200BWidth", {"contains control characters", "contains unusual characters"}},
        {"   ", "", {}},
        {"\u00a0", "", {}},
        {"\t\n", "", {"contains control characters"}},
        {"", "", {}},
        {"東京", "東京", {}},
        {"٣ cats", "٣ cats", {"contains numbers", "contains unusual characters"}},
    };
    for (const Case& c : cases) {
        const SanitizedTerm result = CustomVocabularyContext::sanitizeTerm(c.text);
        EXPECT_EQ(result.text, c.cleaned) << c.text;
        // Compares whole lists, so the order of the issues matters too.
        EXPECT_EQ(result.issues, c.issues) << c.text;
    }
}

TEST_F(VocabularyFiles, JsonWithOnlyTermsGetsTheDefaultThresholds) {
    const CustomVocabularyContext context = CustomVocabularyContext::load(write(R"({"terms":[{"text":"Velmar"}]})"));
    ASSERT_EQ(context.terms.size(), 1u);
    EXPECT_EQ(context.terms[0], CustomVocabularyTerm("Velmar"));
    expectDefaultThresholds(context);

    // An empty term list is accepted. Each threshold differs from its default, so one that the
    // loader ignored would show.
    const CustomVocabularyContext tuned = CustomVocabularyContext::load(write(R"({"alpha":0.8,"terms":[],
        "minCtcScore":-9.5,"minSimilarity":0.6,"minCombinedConfidence":0.7,"minTermLength":2})"));
    // The values follow the declaration order of the context's members; a member added or moved
    // there changes what this line means.
    EXPECT_EQ(tuned, (CustomVocabularyContext{{}, 0.8f, -9.5f, 0.6f, 0.7f, 2}));
}

TEST_F(VocabularyFiles, JsonTermsAreSanitisedAndTheirIssuesLogged) {
    // Six terms go in and four come out, as "" and a lone tab are empty once cleaned. Aliases are
    // cleaned as well: the tab in "route\tsixty six" becomes a space, and empty ones are dropped.
    // "R&D" loses its only alias that way and ends with no alias list at all, not an empty one.
    const std::filesystem::path file = write(R"({"terms":[
        {"text":"Café","weight":500,"minSimilarity":1.7},
        {"text":"Route 66","aliases":["route\tsixty six","\n",""]},
        {"text":"R&D","aliases":["\t"],"tokenIds":[7],"ctcTokenIds":[8,9]},
        {"text":""},
        {"text":"\t"},
        {"text":"Tab\tbed","minSimilarity":-0.3}
    ]})");
    // Both captures have to be in place before the load, since the warnings are logged during it.
    platform::ScopedLogCapture capture;
    hubtest::ScopedConsoleLines console;
    const CustomVocabularyContext context = CustomVocabularyContext::load(file);

    ASSERT_EQ(context.terms.size(), 4u);
    EXPECT_EQ(context.terms[0], CustomVocabularyTerm("Café", 500.0f, std::nullopt, std::nullopt, std::nullopt, 1.0f));
    EXPECT_EQ(context.terms[1], CustomVocabularyTerm("Route 66", std::nullopt, Strings{"route sixty six"}));
    EXPECT_EQ(context.terms[2], CustomVocabularyTerm("R&D", std::nullopt, std::nullopt, std::vector<std::int64_t>{7},
                                                     std::vector<std::int64_t>{8, 9}));
    EXPECT_EQ(context.terms[3].text, "Tab bed");
    EXPECT_EQ(context.terms[3].textLowercased, "tab bed");
    EXPECT_EQ(context.terms[3].minSimilarity, 0.0f);
    // The messages quote the term as the file gave it, so the tabs appear unmended. Issues are
    // logged before the check for an empty result, which is why the lone tab gives two lines and
    // the empty text just one. The cleaned aliases log nothing.
    EXPECT_THAT(vocabularyLines(console),
                ElementsAre("[WARN] [Coravox.CustomVocabulary] Term 'Café': contains diacritics - consider adding ASCII alias",
                            "[WARN] [Coravox.CustomVocabulary] Term 'Route 66': contains numbers, contains unusual characters",
                            "[WARN] [Coravox.CustomVocabulary] Term 'R&D': contains unusual characters",
                            "[WARN] [Coravox.CustomVocabulary] Term '' is empty after sanitization, skipping",
                            "[WARN] [Coravox.CustomVocabulary] Term '\t': contains control characters",
                            "[WARN] [Coravox.CustomVocabulary] Term '\t' is empty after sanitization, skipping",
                            "[WARN] [Coravox.CustomVocabulary] Term 'Tab\tbed': contains control characters"));
    // The same warnings as the unified log received them. Records of other categories are passed
    // over, and the count at the end keeps the loop from passing without a match.
    std::size_t written = 0;
    for (const platform::LogRecord& record : capture.records()) {
        if (record.category != "CustomVocabulary") continue;
        ++written;
        EXPECT_EQ(record.subsystem, AppLogger::defaultSubsystem());
        EXPECT_EQ(record.level, unifiedLogLevel(AppLogger::Level::warning));
    }
    EXPECT_EQ(written, 7u);
}

TEST_F(VocabularyFiles, BrokenJsonFilesFailToLoad) {
    // Nested past the bound in a member the reader would ignore.
    const std::string deep = R"({"terms":[],"notes":)" + std::string(300, '[') + std::string(300, ']') + "}";
    // In order: no terms, a term without text, JSON that breaks off, an array at the top, invalid
    // UTF-8, a number too large for a double, a weight that fits a double but not a float, an id
    // beyond 64 bits, an alias that is a number, and the deep nesting.
    for (const std::string& content :
         {std::string(R"({"alpha":0.5})"), std::string(R"({"terms":[{"weight":2}]})"), std::string(R"({"terms":[)"),
          std::string("[]"), std::string("{\"terms\":[{\"text\":\"\xC3\x28\"}]}"),
          std::string(R"({"alpha":1e309,"terms":[]})"), std::string(R"({"terms":[{"text":"Velmar","weight":1e39}]})"),
          std::string(R"({"terms":[{"text":"Velmar","tokenIds":[1e30]}]})"),
          std::string(R"({"terms":[{"text":"Velmar","aliases":[7]}]})"), deep}) {
        EXPECT_THROW(CustomVocabularyContext::load(write(content)), nlohmann::json::exception) << content.substr(0, 60);
    }
    // A file that cannot be read gives the file error, not a JSON one.
    EXPECT_THROW(CustomVocabularyContext::load(folder_.path() / "missing.json"), platform::FileError);
}

TEST_F(VocabularyFiles, SimpleFormatReadsOneTermPerLine) {
    // Besides \n and \r\n, lines end at U+2028, U+2029, U+0085, the vertical tab and the form
    // feed, so the line that starts with "Café" holds five terms. The literal is split after \x0B
    // because the F of "Feed" would otherwise be read as part of the hex escape.
    const std::filesystem::path file = write(
        "# names we use\r\n"
        "Zephyrine: zefirin, zefi rine\r\n"
        "\r\n"
        "  Kubernetes  \n"
        ":orphan alias\n"
        "Ending colon:\n"
        "Commas: , first,, second ,\t,\n"
        "Two: colons: inside\n"
        "Café\u2028Route 66\u0085R&D\x0B" "Feed\x0C" "Last\u2029\n"
        "\t# indented comment\n"
        "Tab\tinside: al\tias\n");
    platform::ScopedLogCapture capture;
    hubtest::ScopedConsoleLines console;
    const CustomVocabularyContext context = CustomVocabularyContext::loadFromSimpleFormat(file);

    Strings texts;
    for (const CustomVocabularyTerm& term : context.terms) {
        texts.push_back(term.text);
        EXPECT_EQ(term.weight, 10.0f);
        // The simple format has no way to give these members, so they have to stay absent.
        EXPECT_FALSE(term.tokenIds || term.ctcTokenIds || term.minSimilarity) << term.text;
    }
    // Eleven terms remain. Blank lines, both comments (the indented one too) and the line with
    // nothing before its colon give none.
    EXPECT_THAT(texts, ElementsAre("Zephyrine", "Kubernetes", "Ending colon", "Commas", "Two", "Café", "Route 66",
                                   "R&D", "Feed", "Last", "Tab inside"));
    EXPECT_EQ(context.terms[0].aliases, (Strings{"zefirin", "zefi rine"}));
    EXPECT_EQ(context.terms[1].aliases, std::nullopt);
    // A colon with nothing after it leaves the aliases absent, not an empty list.
    EXPECT_EQ(context.terms[2].aliases, std::nullopt);
    // Pieces that are empty or hold only white space are skipped, and the others are trimmed.
    EXPECT_EQ(context.terms[3].aliases, (Strings{"first", "second"}));
    // Only the first colon ends the term; later ones belong to the alias.
    EXPECT_EQ(context.terms[4].aliases, (Strings{"colons: inside"}));
    EXPECT_EQ(context.terms[10].aliases, (Strings{"al ias"}));
    expectDefaultThresholds(context);
    // "Café", "Route 66" and "Tab\tinside" would each bring a warning from the JSON loader; here
    // they are cleaned in silence.
    EXPECT_THAT(vocabularyLines(console), IsEmpty());
    for (const platform::LogRecord& record : capture.records()) EXPECT_NE(record.category, "CustomVocabulary");
}

TEST_F(VocabularyFiles, SimpleFormatRefusesInvalidUtf8AndMissingFiles) {
    // The bytes FF and FE never occur in UTF-8. One bad line refuses the whole file, although the
    // line before it is fine.
    EXPECT_THROW(CustomVocabularyContext::loadFromSimpleFormat(write("Good\nBad \xFF\xFE\n")), platform::FileError);
    EXPECT_THROW(CustomVocabularyContext::loadFromSimpleFormat(folder_.path() / "missing.txt"), platform::FileError);
}

TEST_F(VocabularyFiles, FormatIsSniffedFromTheFirstByteAfterWhiteSpaceAndAByteOrderMark) {
    struct Case {
        std::string content;
        Strings texts;
        float alpha;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // The alpha tells which reader ran: 0.9 can come only from the JSON content, 0.5 is the
    // default that the simple format leaves. Files without any text, or with just a byte-order
    // mark, give an empty vocabulary and no error.
    const Case cases[] = {
        {R"({"alpha":0.9,"terms":[{"text":"Json"}]})", {"Json"}, 0.9f},
        {" \t\r\n{\"alpha\":0.9,\"terms\":[{\"text\":\"Json\"}]}", {"Json"}, 0.9f},
        // A byte-order mark is no reason to take a JSON file for the simple format.
        {bom + R"({"alpha":0.9,"terms":[{"text":"Json"}]})", {"Json"}, 0.9f},
        {bom + "\n  {\"alpha\":0.9,\"terms\":[{\"text\":\"Json\"}]}", {"Json"}, 0.9f},
        // Nor does it become part of the first simple term.
        {bom + "Simple\nSecond", {"Simple", "Second"}, 0.5f},
        {"Simple: {not json}", {"Simple"}, 0.5f},
        // A form feed is a line break to the simple format, not white space to the sniffing.
        {"\f{\"terms\":[]}", {"{\"terms\""}, 0.5f},
        {"", {}, 0.5f},
        {bom, {}, 0.5f},
        {" \n\t", {}, 0.5f},
    };
    for (const Case& c : cases) {
        const CustomVocabularyContext context = CustomVocabularyContext::loadVocabularyFile(write(c.content));
        Strings texts;
        for (const CustomVocabularyTerm& term : context.terms) texts.push_back(term.text);
        EXPECT_EQ(texts, c.texts) << c.content;
        EXPECT_FLOAT_EQ(context.alpha, c.alpha) << c.content;
    }
    // Once the brace has chosen JSON, a decoding error is final: the file is not tried again as
    // the simple format.
    EXPECT_THROW(CustomVocabularyContext::loadVocabularyFile(write(" {\"terms\": 3}")), nlohmann::json::exception);
}

}  // namespace custom_vocabulary_test
}  // namespace coravox
