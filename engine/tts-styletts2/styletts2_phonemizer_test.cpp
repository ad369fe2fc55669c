/*
 * Checks the phonemizer against small lexicons and a fake G2P model that records the words it is
 * asked for, so a test can tell both what came out and whether the model was needed. The two
 * lexicons hold conflicting entries on purpose, which makes a lookup in the wrong order show up as
 * different phonemes. Most tests build a fresh fixture and, where logging matters, tap the logger
 * before calling. One test swaps the process-wide G2P model and has to put it back.
 */
#include "engine/tts-styletts2/styletts2_phonemizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/tts-frontend/testing/cmu_pronouncing_dictionary.h"
#include "engine/tts-styletts2/styletts2_constants.h"
#include "engine/tts-styletts2/styletts2_text_cleaner.h"
#include "engine/tts-styletts2/testing/styletts2_fake_g2p.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using StyleTTS2PhonLexicon = StyleTTS2Phonemizer::Lexicon;
using StyleTTS2PhonLevel = AppLogger::Level;
using styletts2test::StyleTTS2FakeG2P;

// Symbols in the lexicon's alphabet: capitals A, O, I, Y, W are diphthongs.
StyleTTS2PhonLexicon styleTts2PhonLowerLexicon() {
    // "us" and "ai" would win if the letter-name override were skipped. "zed" deliberately holds
    // the symbols l, o, w, e, r, so an answer from this map is recognisable, and "blank" has an
    // empty entry to act as a miss.
    return {
        {"hello", {"h", "ə", "l", "ˈ", "O"}},
        {"world", {"w", "ˈ", "ɜ", "ɹ", "l", "d"}},
        {"us", {"ˈ", "ʌ", "s"}},
        {"ai", {"ˈ", "A", "ˌ", "I"}},
        {"polish", {"p", "ˈ", "ɑ", "l", "ɪ", "ʃ"}},
        {"wellknown", {"w", "ɛ", "l", "n", "ˈ", "O", "n"}},
        {"don't", {"d", "ˈ", "O", "n", "t"}},
        {"zed", {"l", "o", "w", "e", "r"}},
        {"blank", {}},
        {"diphthongs", {"A", "O", "I", "Y", "W", "ː", "ˈ", "ə", "a", "o"}},
    };
}

StyleTTS2PhonLexicon styleTts2PhonCaseLexicon() {
    // The single letters feed the spelling path; "Q" is left out so that it reaches the model.
    // "AI" holds "x", which would surface if the lexicon ran before the override. "Polish" differs
    // from the lower-case word in its vowel, and the lower-case "zed" is found only through the
    // normalised key when the text says "Zed".
    return {
        {"A", {"ˈ", "A"}},        {"B", {"b", "ˈ", "i"}},    {"C", {"s", "ˈ", "i"}},  {"D", {"d", "ˈ", "i"}},
        {"E", {"ˈ", "i"}},        {"I", {"ˈ", "I"}},         {"N", {"ˈ", "ɛ", "n"}},  {"S", {"ˈ", "ɛ", "s"}},
        {"T", {"t", "ˈ", "i"}},   {"U", {"j", "ˈ", "u"}},    {"É", {"ˈ", "e"}},       {"AI", {"x"}},
        {"Polish", {"p", "ˈ", "O", "l", "ɪ", "ʃ"}},          {"zed", {"z", "ˈ", "ɛ", "d"}},
        {"NB", {}},
    };
}

StyleTTS2FakeG2P::Answers styleTts2PhonAnswers() {
    // Keys are case-sensitive, as the model receives the word as written. The "A" and "O" in these
    // answers show that model output has its diphthongs expanded too. "hollow" has an empty
    // answer, which must be treated like none at all.
    return {
        {"ABCDEF", {"ˈ", "A", "b", "k"}},
        {"Glorp", {"ɡ", "l", "ˈ", "O", "ɹ", "p"}},
        {"Q", {"k", "j", "ˈ", "u"}},
        {"blank", {"b", "l", "ˈ", "æ", "ŋ", "k"}},
        {"ÉTÉ", {"e", "t", "e"}},
        {"AI", {"ɡ", "ɛ", "s"}},
        {"hollow", {}},
    };
}

// Bundles a phonemizer with the fake model behind it; either lexicon can be replaced. The fake
// throws for "kaboom", which exercises the exception path.
struct StyleTTS2PhonFixture {
    explicit StyleTTS2PhonFixture(StyleTTS2PhonLexicon lower = styleTts2PhonLowerLexicon(),
                                  StyleTTS2PhonLexicon caseSensitive = styleTts2PhonCaseLexicon())
        : g2p(std::make_shared<StyleTTS2FakeG2P>(styleTts2PhonAnswers(), std::set<std::string>{"kaboom"})),
          phonemizer(std::move(lower), std::move(caseSensitive), g2p) {}

    // Declared before `phonemizer` because members are initialised in declaration order and the
    // phonemizer is given this pointer. Keeping it here lets a test read askedWords() afterwards.
    std::shared_ptr<StyleTTS2FakeG2P> g2p;
    StyleTTS2Phonemizer phonemizer;
};

TEST(StyleTTS2PhonemizerTest, ResolvesEachTokenByTheFirstRuleThatAnswers) {
    struct Case {
        std::string text;
        std::string phonemes;
        // The words expected to reach the model, in order; empty means that an earlier rule
        // settled every token.
        std::vector<std::string> askedG2P;
    };
    // Spelled letters are separated by spaces, while a model answer is one unbroken group, so
    // "ABCDE" and "ABCDEF" differ in shape as well as in source. The "diphthongs" row also shows
    // that lower-case "a" and "o" stay as they are.
    const std::vector<Case> cases{
        // Four pieces: word, comma, word, full stop.
        {"Hello, world.", "həlˈoʊ , wˈɜɹld .", {}},
        {"?!", "? !", {}},
        {"  hello\tworld\nhello  ", "həlˈoʊ wˈɜɹld həlˈoʊ", {}},
        // Letter names win over the lexicon's word entries for these two.
        {"US", "jˈu ˈɛs", {}},
        {"us", "ˈʌs", {}},
        {"AI", "ˈeɪ ˈaɪ", {}},
        // Short capital acronyms the lexicon lacks are spelled; six capitals go to the G2P model.
        {"ABCD", "ˈeɪ bˈi sˈi dˈi", {}},
        {"ABCDE", "ˈeɪ bˈi sˈi dˈi ˈi", {}},
        {"ABCDEF", "ˈeɪbk", {"ABCDEF"}},
        // A single capital is never an acronym: the lexicon's letter entry, else the G2P model.
        {"A", "ˈeɪ", {}},
        {"Q", "kjˈu", {"Q"}},
        // An empty entry is a miss: spelled as an acronym, or handed on to the G2P model.
        {"NB", "ˈɛn bˈi", {}},
        {"blank", "blˈæŋk", {"blank"}},
        // Only ASCII capitals are spelled.
        {"ÉTÉ", "ete", {"ÉTÉ"}},
        // The exact spelling first, then the key in the case-sensitive map, then the lower-case map.
        {"Polish polish", "pˈoʊlɪʃ pˈɑlɪʃ", {}},
        {"Zed", "zˈɛd", {}},
        {"Well-known", "wɛlnˈoʊn", {}},
        {"Don't", "dˈoʊnt", {}},
        {"diphthongs", "eɪoʊaɪɔɪaʊːˈəao", {}},
        // The G2P model gets the word with its case; what it cannot answer passes as written.
        {"Glorp hello", "ɡlˈoʊɹp həlˈoʊ", {"Glorp"}},
        {"hello zorp", "həlˈoʊ zorp", {"zorp"}},
        {"hello hollow", "həlˈoʊ hollow", {"hollow"}},
        {"hello kaboom", "həlˈoʊ kaboom", {"kaboom"}},
        // "(" is no punctuation of the cleaner: it takes the word path.
        {"hello (", "həlˈoʊ (", {"("}},
        {"hello...", "həlˈoʊ . . .", {}},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, since the fake's list of asked words builds up over calls.
        StyleTTS2PhonFixture fixture;
        EXPECT_EQ(fixture.phonemizer.phonemize(c.text), c.phonemes) << c.text;
        EXPECT_EQ(fixture.g2p->askedWords(), c.askedG2P) << c.text;
    }
}

TEST(StyleTTS2PhonemizerTest, HelloWorldFromTheCmuDictionary) {
    // Static, so the dictionary is loaded once, when this test first runs.
    static const cmutest::CmuLexicon cmu = cmutest::loadCmuLexicon();
    StyleTTS2PhonLexicon lower;
    // at() throws if the dictionary lacks a word, so a gap stops the test here instead of turning
    // into a G2P fallback later.
    for (const char* word : {"hello", "world"}) lower.emplace(word, cmu.lower.at(word));
    StyleTTS2PhonFixture fixture(lower, cmu.caseSensitive);
    EXPECT_EQ(fixture.phonemizer.phonemize("Hello, world."), "həlˈoʊ , wˈɜɹld .");
    // The letter names for "U" and "S" come from the dictionary's case-sensitive part, as the
    // lower-case map holds just two words.
    EXPECT_EQ(fixture.phonemizer.phonemize("US"), "jˈu ˈɛs");
    EXPECT_TRUE(fixture.g2p->askedWords().empty());
}

TEST(StyleTTS2PhonemizerTest, BlankTextGivesNothingWithoutWorkOrLog) {
    for (const std::string text : {"", "   ", " \t\n\r\n "}) {
        StyleTTS2PhonFixture fixture;
        const ScopedAppLogTap tap("StyleTTS2Phonemizer");
        EXPECT_EQ(fixture.phonemizer.phonemize(text), "");
        // Blank text gives an empty phoneme string but not an empty id list: the pad id is still
        // there.
        EXPECT_EQ(fixture.phonemizer.encode(text), (std::vector<std::int32_t>{0}));
        EXPECT_TRUE(tap.lines().empty());
        EXPECT_TRUE(fixture.g2p->askedWords().empty());
    }
}

TEST(StyleTTS2PhonemizerTest, NothingResolvedFailsQuotingTheFirstFortyCharacters) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // Leading spaces are quoted and counted, since the message uses the untrimmed text. In the
    // last row "ñandú " is 6 characters, so six repeats make 36 and "ñand" completes the 40;
    // counting bytes would cut it earlier.
    const std::vector<Case> cases{
        {"zorp", "zorp"},
        {"  zorp kaboom  ", "  zorp kaboom  "},
        {"(", "("},
        {"hollow", "hollow"},
        {" zorp zorp zorp zorp zorp zorp zorp zorp zorp zorp", " zorp zorp zorp zorp zorp zorp zorp zorp"},
        {"ñandú ñandú ñandú ñandú ñandú ñandú ñandú ñandú ñandú", "ñandú ñandú ñandú ñandú ñandú ñandú ñand"},
    };
    for (const Case& c : cases) {
        StyleTTS2PhonFixture fixture;
        const auto error = testsupport::thrownBy<StyleTTS2Error>([&] { fixture.phonemizer.phonemize(c.text); });
        EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::phonemizationFailed) << c.text;
        EXPECT_EQ(error.message(), "no words resolved by lexicon or G2P (input='" + c.quoted + "')");
        // what() puts a prefix in front of the text that message() returns alone.
        EXPECT_EQ(std::string(error.what()),
                  "StyleTTS2 phonemization failed: no words resolved by lexicon or G2P (input='" + c.quoted + "')");
        // encode() runs phonemize() first and lets its error through unchanged.
        const auto encoded = testsupport::thrownBy<StyleTTS2Error>([&] { fixture.phonemizer.encode(c.text); });
        EXPECT_EQ(encoded.kind(), StyleTTS2Error::Kind::phonemizationFailed);
        EXPECT_EQ(std::string(encoded.what()), std::string(error.what()));
    }
}

TEST(StyleTTS2PhonemizerTest, LogsFallbacksAndTheSummary) {
    StyleTTS2PhonFixture fixture;
    const ScopedAppLogTap tap("StyleTTS2Phonemizer");
    EXPECT_EQ(fixture.phonemizer.phonemize("Hello, Glorp zorp kaboom."), "həlˈoʊ , ɡlˈoʊɹp zorp kaboom .");
    // Lines follow token order, with the summary last. The 6 tokens are four words and two marks:
    // "Hello" is the one lexicon hit and "Glorp" the one G2P answer, while "zorp", "kaboom" and
    // the marks enter neither count.
    EXPECT_EQ(tap.lines(),
              (std::vector<ScopedAppLogTap::Line>{
                  {StyleTTS2PhonLevel::notice, "G2P returned nil for 'zorp'; passing graphemes"},
                  {StyleTTS2PhonLevel::warning, "G2P failed for 'kaboom': " +
                                       std::string(G2PModelError::encoderPredictionFailed().what()) +
                                       "; passing graphemes"},
                  {StyleTTS2PhonLevel::debug, "Phonemized 6 tokens — lexicon hits: 1, G2P fallback: 1"},
              }));
    EXPECT_EQ(fixture.phonemizer.logger().category(), "StyleTTS2Phonemizer");
}

TEST(StyleTTS2PhonemizerTest, WithoutTheLowerCaseLexiconNoSummaryIsWritten) {
    // With an empty lower-case map, "Polish" and the letters of "US" still resolve from the
    // case-sensitive one, yet the summary is skipped because it depends on the lower-case map
    // alone.
    StyleTTS2PhonFixture fixture({}, styleTts2PhonCaseLexicon());
    const ScopedAppLogTap tap("StyleTTS2Phonemizer");
    EXPECT_EQ(fixture.phonemizer.phonemize("Polish Glorp US"), "pˈoʊlɪʃ ɡlˈoʊɹp jˈu ˈɛs");
    EXPECT_TRUE(tap.messages(StyleTTS2PhonLevel::debug).empty());
    EXPECT_EQ(fixture.g2p->askedWords(), (std::vector<std::string>{"Glorp"}));
}

TEST(StyleTTS2PhonemizerTest, AnUnspellableOverrideWordFallsBackWithANotice) {
    // No letter entries at all: "US" falls to the lower-case word, "AI" to the G2P model.
    struct Case {
        std::string word;
        std::string phonemes;
        std::vector<std::string> askedG2P;
    };
    for (const Case& c : std::vector<Case>{{"US", "ˈʌs", {}}, {"AI", "ɡɛs", {"AI"}}}) {
        StyleTTS2PhonLexicon lower = styleTts2PhonLowerLexicon();
        // Otherwise "AI" would resolve through its key "ai" and never reach the model.
        lower.erase("ai");
        // The map is not empty but has no single-letter entries, so spelling fails at the first
        // character.
        StyleTTS2PhonFixture fixture(lower, {{"Polish", {"p", "O"}}});
        const ScopedAppLogTap tap("StyleTTS2Phonemizer");
        EXPECT_EQ(fixture.phonemizer.phonemize(c.word), c.phonemes);
        EXPECT_EQ(fixture.g2p->askedWords(), c.askedG2P);
        // Exactly one notice is expected: the acronym step may try the spelling again, but its
        // failure is not logged.
        EXPECT_EQ(tap.messages(StyleTTS2PhonLevel::notice),
                  (std::vector<std::string>{"Letter-name override '" + c.word +
                                            "' unspellable (missing per-letter lexicon entries); falling back to "
                                            "the bundled pronunciation"}));
    }
}

TEST(StyleTTS2PhonemizerTest, EncodeIsTheCleanersIdsAfterThePad) {
    StyleTTS2PhonFixture fixture;
    for (const std::string text : {"Hello, world.", "?!", "US and ABCD", "hello zorp"}) {
        const std::vector<std::int32_t> ids = fixture.phonemizer.encode(text);
        // ASSERT rather than EXPECT, because front() on an empty vector is undefined behaviour.
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.front(), 0) << text;
        EXPECT_EQ(ids, StyleTTS2TextCleaner::encode(fixture.phonemizer.phonemize(text), true)) << text;
    }
    const auto& table = StyleTTS2TextCleaner::dictionary();
    // The two marks are separate tokens joined by a space, and that space has an id of its own, so
    // two characters of input give four ids with the pad.
    EXPECT_EQ(fixture.phonemizer.encode("?!"), (std::vector<std::int32_t>{0, table.at("?"), table.at(" "), table.at("!")}));
}

TEST(StyleTTS2PhonemizerTest, WithoutAnInjectedModelTheSharedOneIsAsked) {
    const testsupport::TempDir emptyCache;
    // Replaces the process-wide model with one that sees an empty cache directory and a CI
    // environment, where it answers nil. The path is captured by value, so the callback holds its
    // own copy.
    G2PModel::resetSharedForTesting(
        {[path = emptyCache.path()] { return path; }, fixedEnvironment({{"CI", "true"}})});
    {
        // No model is passed, so the constructor takes the shared one just installed. The
        // enclosing block destroys this phonemizer, and with it its hold on that model, before the
        // reset below.
        const StyleTTS2Phonemizer phonemizer(styleTts2PhonLowerLexicon(), styleTts2PhonCaseLexicon());
        const ScopedAppLogTap tap("G2PModel");
        // "hello" resolves, so the nil answer for "zorp" passes the word through instead of
        // raising an error.
        EXPECT_EQ(phonemizer.phonemize("hello zorp"), "həlˈoʊ zorp");
        EXPECT_EQ(tap.messages(StyleTTS2PhonLevel::warning),
                  (std::vector<std::string>{"G2P unavailable in CI, returning nil for word: zorp"}));
    }
    // Ends the replacement so that later tests do not inherit the CI setup.
    G2PModel::resetSharedForTesting();
}

TEST(StyleTTS2PhonemizerTest, CallsAtOnceOnOneValueAndItsCopies) {
    StyleTTS2PhonFixture fixture;
    const StyleTTS2Phonemizer copy = fixture.phonemizer;
    // Equal addresses prove that the copy shares the map instead of duplicating it.
    EXPECT_EQ(&copy.wordToPhonemes(), &fixture.phonemizer.wordToPhonemes());
    // Sized before any thread starts: each thread writes only its own element, and the vector must
    // not reallocate meanwhile.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const StyleTTS2Phonemizer& target = i % 2 == 0 ? fixture.phonemizer : copy;
        // `i` is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&target, &results, i] { results[i] = target.phonemize("Hello, Glorp US."); });
    }
    // Joining comes before the results are read, which makes the threads' writes visible here;
    // destroying a thread that is still joinable would end the process.
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) EXPECT_EQ(result, "həlˈoʊ , ɡlˈoʊɹp jˈu ˈɛs .");
    // Every one of the 8 calls asks the model about "Glorp" once, so no answer is remembered
    // between calls.
    EXPECT_EQ(fixture.g2p->askedWords().size(), results.size());
}

}  // namespace
}  // namespace coravox
