/*
 * Exercises masking, the default tagger and the calls into the real normalisation library. A fake
 * tagger with a fixed position table lets the masking tests choose each decision and see which
 * positions were asked, while the default tagger is tested both directly and through whole
 * sentences. Custom rules are shared across the library, so the fixture clears them around each
 * test.
 */
#include "engine/tts-frontend/text_normalizer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace coravox {
namespace {

// Answers from a table of byte positions and records what it was given and asked.
struct TaggerLog {
    // One entry per tagger made, so an empty list shows that the factory was not called.
    std::vector<std::string> texts;
    std::vector<std::size_t> positions;
};

// Matches exact byte positions and does not rewind to the start of a word as the default tagger
// does, so a table entry must sit precisely where the normalizer asks.
class FakeTagger final : public LexicalTagger {
public:
    FakeTagger(std::map<std::size_t, LexicalClass> tags, std::shared_ptr<TaggerLog> log)
        : tags_(std::move(tags)), log_(std::move(log)) {}
    std::optional<LexicalClass> lexicalClassAt(std::size_t position) const override {
        // The method is const, yet it may write here because the log is reached through a pointer.
        log_->positions.push_back(position);
        const auto it = tags_.find(position);
        if (it == tags_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<std::size_t, LexicalClass> tags_;
    // Shared with the test, because protectSymbolWords destroys the tagger before the test reads
    // the log.
    std::shared_ptr<TaggerLog> log_;
};

// Declares the log before the normalizer. Members are initialised in that order, and the factory
// lambda copies the log pointer, so swapping them would capture a pointer that is not yet built.
struct FakeTagging {
    std::shared_ptr<TaggerLog> log = std::make_shared<TaggerLog>();
    TextNormalizer normalizer;

    explicit FakeTagging(std::map<std::size_t, LexicalClass> tags)
        : normalizer([log = log, tags](std::string_view text) {
              // Records the text at construction time, separately from the positions asked later.
              log->texts.emplace_back(text);
              return std::make_unique<FakeTagger>(tags, log);
          }) {}
};

// The UTF-8 bytes of U+E000 and U+E001, the first two placeholders handed out.
const std::string kE000 = "\xEE\x80\x80";
const std::string kE001 = "\xEE\x80\x81";

class TextNormalizerTest : public ::testing::Test {
protected:
    // Clearing before the test removes rules left by earlier code in the process; clearing again
    // afterwards keeps this test's rules from reaching later ones.
    void SetUp() override { TextNormalizer::shared().clearRules(); }
    void TearDown() override { TextNormalizer::shared().clearRules(); }
};

TEST_F(TextNormalizerTest, ProtectsSymbolWordsTheTaggerReadsAsWords) {
    using C = LexicalClass;
    // Tag keys and asked positions are byte offsets into the input: in "show the dot on the map"
    // the "d" of "dot" is byte 9. The asked list is in call order and keeps repeats, so {4, 4}
    // means that two words looked up the same place.
    const struct {
        const char* input;
        std::map<std::size_t, LexicalClass> tags;
        std::string masked;
        ProtectedWords placeholders;
        std::vector<std::size_t> asked;
    } cases[] = {
        {"show the dot on the map", {{9, C::noun}}, "show the " + kE000 + " on the map", {{0xE000, "dot"}}, {9}},
        // A verb, adjective or adverb is an ordinary word too.
        {"I dot the i", {{2, C::verb}}, "I " + kE000 + " the i", {{0xE000, "dot"}}, {2}},
        {"dash plus", {{0, C::adjective}, {5, C::adverb}}, kE000 + " " + kE001,
         {{0xE000, "dash"}, {0xE001, "plus"}}, {0, 5}},
        // Any other tag, or none, leaves the word to the rules.
        {"hello period", {{6, C::other}}, "hello period", {}, {6}},
        {"hello period", {}, "hello period", {}, {6}},
        // A one-word input is never protected.
        {"period", {{0, C::noun}}, "period", {}, {0}},
        // Both words find the first "dot" and take its decision; each gets its own placeholder.
        {"the dot is a dot", {{4, C::noun}}, "the " + kE000 + " is a " + kE001, {{0xE000, "dot"}, {0xE001, "dot"}},
         {4, 4}},
        // The search stops inside "dotted": the tag there decides for the lone "dot".
        {"a dotted line and a dot", {{2, C::noun}, {20, C::other}}, "a dotted line and a " + kE000,
         {{0xE000, "dot"}}, {2}},
        {"a dotted line and a dot", {{2, C::other}, {20, C::noun}}, "a dotted line and a dot", {}, {2}},
        // Case-sensitive search: each word finds its own place.
        {"Dot and dot", {{0, C::noun}, {8, C::other}}, kE000 + " and dot", {{0xE000, "Dot"}}, {0, 8}},
        // The membership test ignores case; runs of spaces collapse once a word is found.
        {"  hello   DOT  x ", {}, "hello DOT x", {}, {10}},
    };
    for (const auto& c : cases) {
        // A fresh set per case gives an empty log; placeholder numbering starts over with each
        // call anyway.
        FakeTagging tagging(c.tags);
        const ProtectedText out = tagging.normalizer.protectSymbolWords(c.input);
        EXPECT_EQ(out.text, c.masked) << c.input;
        EXPECT_EQ(out.placeholders, c.placeholders) << c.input;
        // Exactly one tagger is made, and it receives the input as given, before spaces are
        // collapsed.
        EXPECT_EQ(tagging.log->texts, std::vector<std::string>{c.input}) << c.input;
        EXPECT_EQ(tagging.log->positions, c.asked) << c.input;
    }
}

TEST_F(TextNormalizerTest, TextWithoutSymbolWordsReachesTheLibraryAsGiven) {
    // None of these holds a symbol word standing alone between spaces: the tab keeps "a\tdot" in
    // one piece, and "dotted" and "periods" are longer words. The odd spacing must survive
    // untouched.
    for (const char* input : {"  two   words\there  ", "", "dotted lines", "a\tdot", "periods"}) {
        FakeTagging tagging({{0, LexicalClass::noun}});
        const ProtectedText out = tagging.normalizer.protectSymbolWords(input);
        EXPECT_EQ(out.text, input);
        EXPECT_TRUE(out.placeholders.empty());
        EXPECT_TRUE(tagging.log->texts.empty()) << "no tagger is made for " << input;
    }
}

TEST_F(TextNormalizerTest, SentenceKeepsProtectedWords) {
    // The two taggings differ just in the class at byte 9: as a noun "dot" is masked and restored,
    // as other it reaches the library and becomes ".".
    FakeTagging asNoun({{9, LexicalClass::noun}});
    EXPECT_EQ(asNoun.normalizer.normalizeSentence("show the dot on the map"), "show the dot on the map");
    EXPECT_EQ(asNoun.normalizer.normalizeSentence("show the dot on the map", 0), "show the dot on the map");
    FakeTagging asMark({{9, LexicalClass::other}});
    EXPECT_EQ(asMark.normalizer.normalizeSentence("show the dot on the map"), "show the . on the map");

    // A single entry at 4 protects both dots, since the search for the second also stops at the
    // first.
    FakeTagging bothNouns({{4, LexicalClass::noun}});
    EXPECT_EQ(bothNouns.normalizer.normalizeSentence("the dot is a dot"), "the dot is a dot");

    // The noun tag has no effect here, because a one-word text is not masked.
    FakeTagging alone({{0, LexicalClass::noun}});
    EXPECT_EQ(alone.normalizer.normalizeSentence("period"), ".");
}

TEST_F(TextNormalizerTest, DefaultTaggerOnCommonSentences) {
    // The word before decides. "to" makes "dash" a verb and "the" makes "hash" a noun, so both
    // stay; "c", "ten" and "yes" are no markers, so the library turns "dot", "percent" and "slash"
    // into symbols.
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"show the dot on the map", "show the dot on the map"},
        {"hello period", "hello."},
        {"period", "."},
        {"c dot d is down", "c.d is down"},
        {"it costs ten percent", "it costs 10%"},
        {"we need to dash off now", "we need to dash off now"},
        {"put a dot here and the hash there", "put a dot here and the hash there"},
        {"yes slash no", "yes / no"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextNormalizer::shared().normalizeSentence(c.input), c.output) << c.input;
    }
}

TEST_F(TextNormalizerTest, HeuristicTaggerClasses) {
    const struct {
        const char* text;
        // A byte offset that may point at the middle of a word, at a mark, past the end or inside
        // a multi-byte scalar. In the last case the first "é" takes bytes 4 and 5, so no unit
        // starts at 5.
        std::size_t position;
        std::optional<LexicalClass> tag;
    } cases[] = {
        {"show the dot on the map", 9, LexicalClass::noun},
        {"show the dot on the map", 10, LexicalClass::noun},  // the word that holds the position
        {"we need to dash off", 11, LexicalClass::verb},
        {"you slash prices", 4, LexicalClass::verb},
        {"hello period", 6, LexicalClass::other},
        {"period", 0, LexicalClass::other},
        {"the, dot", 5, LexicalClass::other},  // a mark cuts the context
        {"The Dot", 4, LexicalClass::noun},
        {"a , b", 2, LexicalClass::other},
        {"a dotted line", 2, LexicalClass::noun},
        {"ab", 7, std::nullopt},
        {"the \xC3\xA9t\xC3\xA9", 5, std::nullopt},  // inside a scalar
    };
    for (const auto& c : cases) {
        // The tagger views the literal behind c.text, which outlives this expression.
        EXPECT_EQ(makeHeuristicLexicalTagger(c.text)->lexicalClassAt(c.position), c.tag)
            << c.text << " @" << c.position;
    }
}

TEST_F(TextNormalizerTest, RestoreReplacesEveryPlaceholderOfTheMap) {
    // The capital in "Slash" shows that words return as stored. The text below has two marks side
    // by side and one used twice, so the scan must resume right after each match.
    const ProtectedWords two{{0xE000, "dot"}, {0xE001, "Slash"}};
    EXPECT_EQ(TextNormalizer::restoreProtectedWords("a " + kE000 + " b " + kE001 + kE000, two), "a dot b Slashdot");
    // One the library dropped is simply missing; an empty map changes nothing.
    EXPECT_EQ(TextNormalizer::restoreProtectedWords("a b", two), "a b");
    // A placeholder without a map entry stays in the text.
    EXPECT_EQ(TextNormalizer::restoreProtectedWords("x " + kE000, {}), "x " + kE000);
}

TEST_F(TextNormalizerTest, LibraryNullGivesTheInputBack) {
    // The tag at 4 makes "dot" eligible for masking, which would also shrink the three spaces to
    // one. Getting `bad` back exactly therefore shows that the fallback uses the original text.
    FakeTagging asNoun({{4, LexicalClass::noun}});
    // Not UTF-8: the library refuses it, and every operation hands the input back unmasked.
    const std::string bad = "the dot   \xFF";
    EXPECT_EQ(asNoun.normalizer.normalize(bad), bad);
    EXPECT_EQ(asNoun.normalizer.normalizeSentence(bad), bad);
    EXPECT_EQ(asNoun.normalizer.normalizeSentence(bad, 4), bad);
    EXPECT_EQ(asNoun.normalizer.tnNormalize(bad), bad);
    EXPECT_EQ(asNoun.normalizer.tnNormalizeSentence(bad), bad);
}

// The NUL case passes an explicit length of 17, which is 12 bytes for "twenty three", one NUL and
// 4 for "nine"; without it the string would already end at the NUL.
TEST_F(TextNormalizerTest, OperationsReachTheLibrary) {
    const TextNormalizer& n = TextNormalizer::shared();
    EXPECT_EQ(n.normalize("twenty three"), "23");
    EXPECT_EQ(n.tnNormalize("$5"), "five dollars");
    EXPECT_EQ(n.tnNormalizeSentence("I paid $5 for 2 kg."), "I paid five dollars for two kilograms.");
    EXPECT_EQ(n.normalizeSentence("i paid twenty three dollars"), "i paid $23");
    // The C interface takes NUL-terminated text: what follows a NUL is not seen.
    EXPECT_EQ(n.normalize(std::string("twenty three\0nine", 17)), "23");
    // Pins the linked library's version, so updating the library means updating this line.
    EXPECT_EQ(n.version(), std::optional<std::string>("0.3.0"));
    EXPECT_TRUE(n.isNativeAvailable());
    EXPECT_TRUE(n.isTnAvailable());
}

TEST_F(TextNormalizerTest, SpanOfZeroIsTheDefault) {
    const TextNormalizer& n = TextNormalizer::shared();
    for (const char* input : {"twenty one", "i paid twenty three dollars", "one two three four five", "",
                              "show the dot on the map", "wait a second"}) {
        EXPECT_EQ(n.normalizeSentence(input, 0), n.normalizeSentence(input)) << input;
    }
    EXPECT_EQ(n.normalizeSentence("twenty one", 0), "21");
    // With a span of one token the two number words are converted separately, giving "20 1" in
    // place of "21".
    EXPECT_EQ(n.normalizeSentence("twenty one", 1), "20 1");
    // The aviation reading stays off; the "second" guard is on.
    EXPECT_EQ(n.normalizeSentence("route seven forty seven", 16), "route 7:47");
    EXPECT_EQ(n.normalizeSentence("wait a second", 16), "wait a second");
}

TEST_F(TextNormalizerTest, RulesLiveInTheLibraryForEveryInstance) {
    TextNormalizer own;
    own.addRule("open ai", "OpenAI");
    own.addRule("g p t", "GPT");
    // Rules added through one instance are counted through another. The exact 2 relies on the
    // fixture having cleared the rules first.
    EXPECT_EQ(TextNormalizer::shared().ruleCount(), 2);
    EXPECT_EQ(TextNormalizer::shared().normalizeSentence("ask open ai"), "ask OpenAI");
    // Removal ignores case: "Open AI" takes out the rule added as "open ai", so the second attempt
    // finds nothing and one rule is left.
    EXPECT_TRUE(TextNormalizer::shared().removeRule("Open AI"));
    EXPECT_FALSE(own.removeRule("open ai"));
    EXPECT_EQ(own.ruleCount(), 1);
    own.clearRules();
    EXPECT_EQ(TextNormalizer::shared().ruleCount(), 0);
    EXPECT_EQ(own.normalize("g p t"), "g p t");
}

TEST_F(TextNormalizerTest, ResultKeepsMetricsOnlyWhenTheTextStays) {
    ASRResult result;
    result.confidence = 0.75f;
    result.duration = 2.5;
    result.processingTime = 0.25;
    result.tokenTimings = std::vector<TokenTiming>{{"\xE2\x96\x81twenty", 7, 0.0, 0.4, 0.9f}};
    // Set so that the two outcomes can be told apart: kept when the text stays, gone when it is
    // rewritten.
    result.performanceMetrics = ASRPerformanceMetrics{};
    result.ctcDetectedTerms = std::vector<std::string>{"Velmar"};
    result.ctcAppliedTerms = std::vector<std::string>{};

    result.text = "hello world";
    EXPECT_EQ(TextNormalizer::shared().normalize(result), result);

    result.text = "twenty three apples";
    const ASRResult rewritten = TextNormalizer::shared().normalize(result);
    EXPECT_EQ(rewritten.text, "23 apples");
    EXPECT_EQ(rewritten.confidence, result.confidence);
    EXPECT_EQ(rewritten.duration, result.duration);
    EXPECT_EQ(rewritten.processingTime, result.processingTime);
    EXPECT_EQ(rewritten.tokenTimings, result.tokenTimings);
    EXPECT_EQ(rewritten.ctcDetectedTerms, result.ctcDetectedTerms);
    EXPECT_EQ(rewritten.ctcAppliedTerms, result.ctcAppliedTerms);
    EXPECT_FALSE(rewritten.performanceMetrics.has_value());
}

}  // namespace
}  // namespace coravox
