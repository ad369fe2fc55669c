#include "engine/tts-frontend/kokoro_ane_english_phonemizer.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/tts-frontend/english_text_normalizer.h"
#include "engine/tts-frontend/g2p_model.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/ssml_processor.h"
#include "engine/tts-frontend/testing/cmu_pronouncing_dictionary.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using EnglishLexiconPhonemizer = KokoroAneEnglishPhonemizer;

// The neural model as the tests see it: answers from a table, remembers every key it was asked
// for, and throws for the key "kaboomzq".
struct ScriptedEnglishFallback {
    // May be filled after the phonemizer has been built, since the callback reads the table at the
    // time of each call.
    std::map<std::string, std::vector<std::string>> answers;
    std::vector<std::string> asked;

    EnglishLexiconPhonemizer::NeuralFallback fallback() {
        // Captures this, so the object has to stay in place and outlive every phonemizer that
        // holds the callback.
        return [this](const std::string& key) -> std::optional<std::vector<std::string>> {
            // Recorded before the throw, so a key that makes the model fail still shows up in the
            // list.
            asked.push_back(key);
            if (key == "kaboomzq") throw std::runtime_error("decoder exploded");
            const auto found = answers.find(key);
            // No entry in the table means the model has no answer, which the phonemizer treats as
            // a word to leave out.
            if (found == answers.end()) return std::nullopt;
            return found->second;
        };
    }
};

// The dictionary is loaded on the first call and shared by reference from then on.
const cmutest::CmuLexicon& cmuLexicon() {
    // Fails (never skips) when festlex-cmu is missing: scripts/install-deps installs it.
    static const cmutest::CmuLexicon lexicon = cmutest::loadCmuLexicon();
    return lexicon;
}

// The dictionary's entries for the words these tests speak: a copy of all 105,000 for each
// phonemizer would cost the tests more than they test.
const EnglishLexiconPhonemizer::WordMap& cmuWords() {
    static const EnglishLexiconPhonemizer::WordMap words = [] {
        EnglishLexiconPhonemizer::WordMap chosen;
        // Each word is fetched with at(), so one that the dictionary lacks throws here instead of
        // quietly turning up later as a question to the model.
        for (const char* word : {"hello", "world", "the", "quick", "it", "cold", "ai", "us", "nasa", "nasdaq", "cat",
                                 "boss", "dog", "judge", "church", "keith", "law", "mother", "in", "well", "known"})
            chosen.emplace(word, cmuLexicon().lower.at(word));
        return chosen;
    }();
    return words;
}

// Pairs the short word list with the full case-sensitive map, which also holds the letter names
// needed for spelling. The scripted model is taken by reference and must outlive the result.
EnglishLexiconPhonemizer cmuPhonemizer(ScriptedEnglishFallback& neural,
                                       EnglishLexiconPhonemizer::CharacterSet punctuation = {",", ".", "!", "?"},
                                       EnglishLexiconPhonemizer::CustomLexicon custom = {}) {
    return EnglishLexiconPhonemizer(cmuWords(), cmuLexicon().caseSensitive, std::move(custom), std::move(punctuation),
                                    neural.fallback());
}

// Returns the bare message, without the prefix that what() puts in front of it, so tests can
// compare just the part the phonemizer supplies.
std::string englishInputFailure(const EnglishLexiconPhonemizer& phonemizer, const std::string& text) {
    const auto error = testsupport::thrownBy<KokoroAneError>([&] { phonemizer.phonemize(text); });
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
    return error.message();
}

TEST(KokoroAneEnglishPhonemizerTest, CmuFixtureMapsArpabetToTheVoicesSymbols) {
    // The stress mark is an element of its own in the list, placed right before the vowel it
    // belongs to.
    EXPECT_EQ(cmuLexicon().lower.at("hello"), (std::vector<std::string>{"h", "ə", "l", "ˈ", "O"}));
    EXPECT_EQ(cmuLexicon().caseSensitive.at("A"), (std::vector<std::string>{"ˈ", "A"}));
    EXPECT_EQ(cmuLexicon().caseSensitive.at("AWOL"), (std::vector<std::string>{"ˈ", "A", "w", "ɔ", "l"}));
    // Guards against a cut-down dictionary, with which the checks for unknown words below would
    // prove little.
    EXPECT_GT(cmuLexicon().lower.size(), 100000u);
    // The words these tests send to the neural model are unknown to the whole dictionary.
    for (const char* word : {"kokoro", "'twas", "twas", "wellknown", "well-known", "wellzzq", "zzq", "qqxq", "zzyzxq",
                             "kaboomzq", "nasx", "it's"})
        EXPECT_EQ(cmuLexicon().lower.count(word), 0u) << word;
}

TEST(KokoroAneEnglishPhonemizerTest, SentenceOverTheWholeDictionary) {
    ScriptedEnglishFallback neural;
    const EnglishLexiconPhonemizer phonemizer(cmuLexicon().lower, cmuLexicon().caseSensitive, {}, {",", "."},
                                              neural.fallback());
    // "AWOL" has a case-sensitive entry, and that is found before spelling is tried, so it comes
    // out as a word. The curly apostrophe and the final full stop are covered in the same
    // sentence.
    EXPECT_EQ(phonemizer.phonemize("The quick brown fox jumps over the lazy dog\u2019s back, AWOL."),
              "ðə kwˈɪk bɹˈWn fˈɑks ʤˈʌmps ˈOvəɹ ðə lˈAzi dˈɔɡz bˈæk, ˈAwɔl.");
    EXPECT_TRUE(neural.asked.empty());
}

// Markup, entities, money and percentages as the front end hands them on: SSML first, then the
// synthesis normaliser, then the phonemizer. Each must sound as the words it stands for.
TEST(KokoroAneEnglishPhonemizerTest, MarkupAndWrittenFormsAreSpokenAsTheirWords) {
    ScriptedEnglishFallback neural;
    const EnglishLexiconPhonemizer phonemizer(cmuLexicon().lower, cmuLexicon().caseSensitive, {}, {",", ".", "!", "?"},
                                              neural.fallback());
    // The order matters: markup has to be gone before the normaliser reads numbers and symbols,
    // and the phonemizer expects plain words.
    const auto spoken = [&](const std::string& text) {
        return phonemizer.phonemize(normalizeEnglishForSynthesis(SSMLProcessor::process(text).text));
    };
    struct Case {
        std::string written;
        std::string words;
    };
    const Case cases[] = {
        {"<speak>Hello <sub alias=\"World Health Organization\">WHO</sub></speak>", "Hello World Health Organization"},
        {"<speak><s>Hello world.</s><s>It is cold</s></speak>", "Hello world. It is cold"},
        {"<?xml version=\"1.0\"?><speak>Wait <break time=\"500ms\"/> now <!-- later --></speak>", "Wait, now"},
        {"<p>Salt <emphasis level=\"strong\">&amp;</emphasis> pepper</p>", "Salt and pepper"},
        {"<say-as interpret-as=\"cardinal\">3.5</say-as> cups", "three point five cups"},
        {"<say-as interpret-as=\"cardinal\">.5</say-as> cups", "point five cups"},
        {"<say-as interpret-as=\"cardinal\">\u22124</say-as> degrees", "minus four degrees"},
        {"It costs $5.99, up 50%.", "It costs five dollars ninety nine cents, up fifty percent."},
        {"$5.99", "five dollars ninety nine cents"},
        {"50%", "fifty percent"},
    };
    // Both sides go through the same phonemizer, so a case states which words are heard without
    // fixing their symbols.
    for (const auto& c : cases) EXPECT_EQ(spoken(c.written), phonemizer.phonemize(c.words)) << c.written;
    EXPECT_TRUE(neural.asked.empty());
}

// Codes and symbols reach the phonemizer as the words a reader says for them.
TEST(KokoroAneEnglishPhonemizerTest, CodesAndSymbolsAreSpokenAsAReaderSaysThem) {
    ScriptedEnglishFallback neural;
    const EnglishLexiconPhonemizer phonemizer(cmuLexicon().lower, cmuLexicon().caseSensitive, {}, {",", ".", "!", "?"},
                                              neural.fallback());
    struct Case {
        std::string written;
        std::string words;
    };
    // A colon or slash between numbers has several readings here: "1:1" and "16:9" take "to",
    // while "50/50" has no word in between. In "10.0.19041" the last group is read digit by digit,
    // and the comma in "#1,000" belongs to the number.
    const Case cases[] = {
        {"He is the #1 fan", "He is the number one fan"},
        {"Buy item #5 now.", "Buy item number five now."},
        {"I live at 221B Baker St.", "I live at two twenty one B Baker Street."},
        {"It sold for $5B.", "It sold for five billion dollars."},
        {"a 1:1 match", "a one to one match"},
        {"a 50/50 chance", "a fifty fifty chance"},
        {"version 10.0.19041", "version ten point zero point one nine zero four one"},
        {"Win the #1,000 prize.", "Win the number one thousand prize."},
        {"Get v1.2.3 today.", "Get v one point two point three today."},
        {"He is 6'2\" tall.", "He is six feet two inches tall."},
        {"Mix it 10:5.", "Mix it ten to five."},
        {"The screen is 16:9.", "The screen is sixteen to nine."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(phonemizer.phonemize(normalizeEnglishForSynthesis(c.written)), phonemizer.phonemize(c.words))
            << c.written;
    }
    // Also holds for the expected sentences, since they pass through the same phonemizer.
    EXPECT_TRUE(neural.asked.empty());
}

struct SpokenCase {
    std::string written;
    std::string words;
};

// Through the synthesis normaliser to phonemes over the whole dictionary, each written text sounds
// as the words it stands for, and no word goes to the neural model.
void expectSpokenAs(const std::vector<SpokenCase>& cases) {
    // One phonemizer serves both sides of each comparison, so a word the lexicon lacks shows up in
    // the list whether it came from the written text or from the expected words.
    ScriptedEnglishFallback neural;
    const EnglishLexiconPhonemizer phonemizer(cmuLexicon().lower, cmuLexicon().caseSensitive, {}, {",", ".", "!", "?"},
                                              neural.fallback());
    for (const auto& c : cases) {
        EXPECT_EQ(phonemizer.phonemize(normalizeEnglishForSynthesis(c.written)), phonemizer.phonemize(c.words))
            << c.written;
    }
    // Compared with an empty list rather than tested for emptiness, so that a failure prints the
    // words that got through.
    EXPECT_EQ(neural.asked, std::vector<std::string>{});
}

// "I" is the pronoun, and a numeral only after a word that takes one.
TEST(KokoroAneEnglishPhonemizerTest, ThePronounIIsSpokenAsAWord) {
    expectSpokenAs({
        {"I think I can, and I know I will.", "I think I can, and I know I will."},
        {"Was it I? I think so.", "Was it I? I think so."},
        {"In Chapter I I explain it.", "In Chapter one I explain it."},
        {"After World War I ended, I wept.", "After World War one ended, I wept."},
        {"Elizabeth I and I spoke.", "Elizabeth the first and I spoke."},
        {"It was I. I knew it.", "It was I. I knew it."},
        {"King George I died.", "King George the first died."},
        {"I paid $5 at 7:30 pm.", "I paid five dollars at seven thirty PM."},
    });
}

// After a number "in" is inches only where the phrase ends on it.
TEST(KokoroAneEnglishPhonemizerTest, InAfterANumberIsInchesOnlyAtThePhrasesEnd) {
    expectSpokenAs({
        {"They are top 10 in the world.", "They are top ten in the world."},
        {"About 1 in 5 people agree.", "About one in five people agree."},
        {"He won 3 in a row.", "He won three in a row."},
        {"Sold 3 in 2023.", "Sold three in twenty twenty three."},
        {"We got 2 in it.", "We got two in it."},
        {"The board is 6 in.", "The board is six inches."},
        {"It is 10 in, I think.", "It is ten inches, I think."},
        {"It is 6 in. long.", "It is six inches long."},
    });
}

// A minus sign before a number, an en dash between numbers and the degree sign alone.
TEST(KokoroAneEnglishPhonemizerTest, MinusSignsDegreesAndEnDashRangesAreSpoken) {
    expectSpokenAs({
        {"It is \u22124 degrees.", "It is minus four degrees."},
        {"It takes 2\u20133 days.", "It takes two to three days."},
        {"Read pages 10\u201320.", "Read pages ten to twenty."},
        {"It ran from 1990\u20132000.", "It ran from nineteen ninety to two thousand."},
        {"Open 9\u20135.", "Open nine to five."},
        {"It costs $5\u2013$10.", "It costs five dollars to ten dollars."},
        {"So 5\u22123 is 2.", "So five minus three is two."},
        {"Work Monday\u2013Friday.", "Work Monday to Friday."},
        {"Cut a 45\u00B0 angle.", "Cut a forty five degree angle."},
        {"Make a 90\u00B0 turn.", "Make a ninety degree turn."},
        {"It was 90\u00B0 outside.", "It was ninety degrees outside."},
        {"Turn it 1\u00B0 left.", "Turn it one degree left."},
        {"It is \u22124\u00B0C.", "It is minus four degrees Celsius."},
    });
}

TEST(KokoroAneEnglishPhonemizerTest, BlankTextIsEmptyInput) {
    ScriptedEnglishFallback neural;
    const EnglishLexiconPhonemizer phonemizer = cmuPhonemizer(neural);
    // The loop variable is declared as a string, so each literal is converted once and can be
    // handed to the trace and to the call alike.
    for (const std::string text : {"", "  ", " \n\t\r\n "}) {
        SCOPED_TRACE(text);
        const auto error = testsupport::thrownBy<KokoroAneError>([&] { phonemizer.phonemize(text); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
        // Checks what() as a whole, including the prefix, where the other tests look at the bare
        // message.
        EXPECT_STREQ(error.what(), "KokoroAne input processing failed: (empty input)");
    }
    EXPECT_TRUE(neural.asked.empty());
}

TEST(KokoroAneEnglishPhonemizerTest, TextWithoutPhonemesNamesTheTrimmedInput) {
    ScriptedEnglishFallback neural;
    // The accepted set is empty on purpose: with the default one, "!!!" would itself be output and
    // no error would be thrown.
    const EnglishLexiconPhonemizer phonemizer = cmuPhonemizer(neural, {});
    EXPECT_EQ(englishInputFailure(phonemizer, "  !!! \n"), "produced no phonemes for input '!!!'");
    // A word nothing knows, the model answering nothing, is left out just the same.
    EXPECT_EQ(englishInputFailure(phonemizer, "zzyzxq"), "produced no phonemes for input 'zzyzxq'");
    // Only the second input contains a word, so the first one must not have reached the model.
    EXPECT_EQ(neural.asked, std::vector<std::string>{"zzyzxq"});
}

TEST(KokoroAneEnglishPhonemizerTest, WordsFromTheDictionaryWithAcceptedPunctuationAttached) {
    ScriptedEnglishFallback neural;
    struct Case {
        std::string text;
        EnglishLexiconPhonemizer::CharacterSet punctuation;
        std::string phonemes;
    };
    // The opening quote has no word before it and stands alone, while the closing one attaches to
    // "Hello". A mark that is not accepted, like the semicolon, disappears without leaving a
    // second space.
    const std::vector<Case> cases{
        {"Hello, world.", {",", "."}, "həlˈO, wˈɜɹld."},
        {"\n  Hello,   world.  ", {",", "."}, "həlˈO, wˈɜɹld."},
        {"Hello; world", {",", "."}, "həlˈO wˈɜɹld"},
        {"\"Hello\" world", {"\""}, "\" həlˈO\" wˈɜɹld"},
        {"?! the quick", {"?", "!"}, "?! ðə kwˈɪk"},
        {"Hello, world.", {}, "həlˈO wˈɜɹld"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh phonemizer for each case, because the accepted punctuation is set at
        // construction.
        EXPECT_EQ(cmuPhonemizer(neural, c.punctuation).phonemize(c.text), c.phonemes);
    }
    EXPECT_TRUE(neural.asked.empty());
}

TEST(KokoroAneEnglishPhonemizerTest, CurlyApostrophesReadAsStraightOnes) {
    ScriptedEnglishFallback neural;
    const EnglishLexiconPhonemizer phonemizer = cmuPhonemizer(neural);
    const std::string straight = phonemizer.phonemize("It's");
    // "it's" has no entry, so this is the stem "it" plus the ending: ˈɪt ends in t, which takes
    // "s".
    EXPECT_EQ(straight, "ˈɪts");
    for (const std::string text : {"It\u2019s", "It\u2018s", "It\u02BCs"})
        EXPECT_EQ(phonemizer.phonemize(text), straight);
    // Covers the three variants at the start of a word and inside one; "rock'n'roll" needs two
    // replacements in the same word.
    EXPECT_EQ(EnglishLexiconPhonemizer::normalizeApostrophes("\u2018twas \u02BCem rock\u2019n\u2019roll"),
              "'twas 'em rock'n'roll");
    EXPECT_EQ(EnglishLexiconPhonemizer::normalizeApostrophes("plain text"), "plain text");
    EXPECT_TRUE(neural.asked.empty());
}

TEST(KokoroAneEnglishPhonemizerTest, Tokenize) {
    using Tokens = std::vector<std::string>;
    // An apostrophe opens a word only before one of the listed words, so "'90s" and "'hello" are
    // split while "'twas" is not, and a space after it, as in "' twas", splits as well. The last
    // letters case mixes a precomposed é with an e plus combining accent, and both stay inside
    // their word.
    const std::vector<std::pair<std::string, Tokens>> cases{
        {"dogs'", {"dogs", "'"}},
        {"'twas", {"'twas"}},
        {"'Twas the night", {"'Twas", "the", "night"}},
        {"'tis 'em 'cause 'til 'twere", {"'tis", "'em", "'cause", "'til", "'twere"}},
        {"'90s", {"'", "90s"}},
        {"'hello", {"'", "hello"}},
        {"' twas", {"'", "twas"}},
        {"don't rock'n'roll", {"don't", "rock'n'roll"}},
        {"well-known mp3", {"well-known", "mp3"}},
        {"Hi, there.", {"Hi", ",", "there", "."}},
        {"a  b\n\tc", {"a", "b", "c"}},
        {"x - y", {"x", "-", "y"}},
        {"caf\u00e9 e\u0301t\u00e9", {"caf\u00e9", "e\u0301t\u00e9"}},
        {"", {}},
    };
    for (const auto& [text, tokens] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(EnglishLexiconPhonemizer::tokenize(text), tokens);
    }
}

TEST(KokoroAneEnglishPhonemizerTest, LeadingApostropheWordReachesTheModelAsOneKey) {
    ScriptedEnglishFallback neural;
    neural.answers["'twas"] = {"t", "w", "ˈ", "ʌ", "z"};
    // The curly apostrophe and the capital T are both gone by the time the key is formed. Were the
    // apostrophe split off, the model would be asked for "twas" and have no answer.
    EXPECT_EQ(cmuPhonemizer(neural).phonemize("\u2019Twas cold."), "twˈʌz kˈOld.");
    EXPECT_EQ(neural.asked, std::vector<std::string>{"'twas"});
}

TEST(KokoroAneEnglishPhonemizerTest, LookupKey) {
    // Letters outside ASCII are lower-cased too, and a combining accent stays with its letter. The
    // fraction and the Roman numeral leave an empty key, while the Arabic-Indic digits are decimal
    // digits and stay.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"U.S.", "us"},         {"co-op", "coop"}, {"don't", "don't"},  {"Hello!", "hello"},
        {"MP3", "mp3"},         {"\u00c9T\u00c9", "\u00e9t\u00e9"},     {"e\u0301", "e\u0301"},
        {"\u00bd-\u2162", ""},  {"--", ""},        {"\u0663\u0664", "\u0663\u0664"},
    };
    for (const auto& [word, key] : cases) {
        SCOPED_TRACE(word);
        EXPECT_EQ(EnglishLexiconPhonemizer::lookupKey(word), key);
    }
}

TEST(KokoroAneEnglishPhonemizerTest, LetterNameOverridesAreSpelledEvenWhenTheLexiconHasThem) {
    ScriptedEnglishFallback neural;
    const EnglishLexiconPhonemizer phonemizer = cmuPhonemizer(neural);
    // Both words must have ordinary entries; otherwise the spelled results would not show that the
    // override goes before the lexicon.
    ASSERT_TRUE(cmuWords().count("ai") && cmuWords().count("us"));
    EXPECT_EQ(phonemizer.phonemize("AI"), "ˈA ˈI");
    EXPECT_EQ(phonemizer.phonemize("US"), "jˈu ˈɛs");
    // The override compares case, so only the all-capitals form is spelled; "us" and "Us" take the
    // lexicon's word.
    EXPECT_EQ(phonemizer.phonemize("us"), "ˈʌs");
    EXPECT_EQ(phonemizer.phonemize("Us"), "ˈʌs");
    EXPECT_TRUE(neural.asked.empty());
}

TEST(KokoroAneEnglishPhonemizerTest, ShortCapitalWordsOutsideTheLexiconAreSpelled) {
    ScriptedEnglishFallback neural;
    neural.answers["nasdaq"] = {"n", "ˈ", "æ", "z", "d", "æ", "k"};
    EnglishLexiconPhonemizer::WordMap letters;
    // Just the letters of NASA and NASDAQ, with no other words, so every result below comes from
    // spelling or from the model.
    for (const char* letter : {"A", "D", "N", "Q", "S"}) letters[letter] = cmuLexicon().caseSensitive.at(letter);
    const EnglishLexiconPhonemizer phonemizer({}, letters, {}, {}, neural.fallback());

    EXPECT_EQ(phonemizer.phonemize("NASA"), "ˈɛn ˈA ˈɛs ˈA");
    // Every letter of NASDAQ is in the map, so it is the length of the word, not a missing letter,
    // that sends it to the model.
    EXPECT_EQ(phonemizer.phonemize("NASDAQ"), "nˈæzdæk");
    EXPECT_EQ(neural.asked, std::vector<std::string>{"nasdaq"});
    // A short acronym with a letter the map lacks goes on to the model.
    neural.answers["nasx"] = {"X"};
    EXPECT_EQ(phonemizer.phonemize("NASX"), "X");
    // Letters are looked up exactly as written.
    EXPECT_EQ(phonemizer.spellLetters("nasa"), std::nullopt);
    EXPECT_EQ(phonemizer.spellLetters(""), std::nullopt);
    // A direct call spells anything whose letters have entries; the limit on length applies only
    // on the way through phonemizeWord.
    EXPECT_EQ(phonemizer.spellLetters("DQ"), "dˈi kjˈu");

    // With the whole dictionary, the lexicon's word wins over spelling.
    ScriptedEnglishFallback quiet;
    // The same input as above now gives a word, because the lexicon is asked before an acronym is
    // spelled.
    EXPECT_EQ(cmuPhonemizer(quiet).phonemize("NASA"), "nˈæsə");
    EXPECT_EQ(cmuPhonemizer(quiet).phonemize("NASDAQ"), "nˈæzdæk");
    EXPECT_TRUE(quiet.asked.empty());
}

TEST(KokoroAneEnglishPhonemizerTest, PossessiveSuffixFollowsTheStemsLastSound) {
    ScriptedEnglishFallback neural;
    const EnglishLexiconPhonemizer phonemizer = cmuPhonemizer(neural);
    // The endings cover a voiceless final, a sibilant and the rest. "mother-in-law's" has no entry
    // as a whole, so it is split and the last part, "law's", brings the ending.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"cat's", "kˈæts"},   {"boss's", "bˈɑsᵻz"},  {"dog's", "dˈɔɡz"},    {"Dog's", "dˈɔɡz"},
        {"DOG'S", "dˈɔɡz"},   {"judge's", "ʤˈʌʤᵻz"}, {"church's", "ʧˈɜɹʧᵻz"}, {"Keith's", "kˈiθs"},
        {"law's", "lˈɔz"},    {"mother-in-law's", "mˈʌðəɹ ɪn lˈɔz"},
    };
    for (const auto& [word, phonemes] : cases) {
        SCOPED_TRACE(word);
        EXPECT_EQ(phonemizer.phonemize(word), phonemes);
    }
    EXPECT_TRUE(neural.asked.empty());

    // Calls the rule directly with single sounds. "ˈA" shows that only the last symbol counts, and
    // the empty string takes the default.
    const std::vector<std::pair<std::string, std::string>> suffixes{
        {"", "z"},   {"p", "s"},   {"t", "s"},   {"k", "s"},   {"f", "s"},   {"θ", "s"},  {"s", "ᵻz"},
        {"z", "ᵻz"}, {"ʃ", "ᵻz"}, {"ʒ", "ᵻz"}, {"ʧ", "ᵻz"}, {"ʤ", "ᵻz"}, {"ˈA", "z"}, {"ɡ", "z"},
    };
    for (const auto& [phonemes, suffix] : suffixes) {
        SCOPED_TRACE(phonemes);
        EXPECT_EQ(EnglishLexiconPhonemizer::possessiveSuffix(phonemes), suffix);
    }
}

TEST(KokoroAneEnglishPhonemizerTest, PossessiveOfAnUnknownStemAsksTheModelForTheWholeKey) {
    ScriptedEnglishFallback neural;
    neural.answers["kokoro's"] = {"k", "O", "k", "ˈ", "O", "ɹ", "O", "z"};
    const EnglishLexiconPhonemizer phonemizer = cmuPhonemizer(neural);
    EXPECT_EQ(phonemizer.phonemize("Kokoro's"), "kOkˈOɹOz");
    // One question only: the stem "kokoro" is looked up with the model switched off, so the model
    // sees nothing but the whole possessive.
    EXPECT_EQ(neural.asked, std::vector<std::string>{"kokoro's"});
    // "'s" alone and a stem ending in an apostrophe are not possessives.
    EXPECT_EQ(phonemizer.phonemizePossessive("'s"), std::nullopt);
    EXPECT_EQ(phonemizer.phonemizePossessive("dogs''s"), std::nullopt);
}

TEST(KokoroAneEnglishPhonemizerTest, HyphenatedCompounds) {
    ScriptedEnglishFallback neural;
    neural.answers["wellzzq"] = {"w", "ɛ", "l", "z", "ɪ", "k"};
    const EnglishLexiconPhonemizer phonemizer = cmuPhonemizer(neural);
    // An entry for the compound would answer before the split and make the next two checks
    // meaningless.
    ASSERT_EQ(cmuLexicon().lower.count("well-known"), 0u);
    EXPECT_EQ(phonemizer.phonemize("well-known"), "wˈɛl nˈOn");
    // Doubled and trailing hyphens leave empty parts, which are skipped, so the result is the same
    // as with one hyphen.
    EXPECT_EQ(phonemizer.phonemize("well--known-"), "wˈɛl nˈOn");
    EXPECT_TRUE(neural.asked.empty());

    // A part without any pronunciation sends the whole word on.
    EXPECT_EQ(phonemizer.phonemize("well-zzq"), "wɛlzɪk");
    // The order shows the path: "well" is known, "zzq" is asked and has no answer, and then the
    // whole word is asked with its hyphen removed.
    EXPECT_EQ(neural.asked, (std::vector<std::string>{"zzq", "wellzzq"}));

    // A compound's possessive is taken whole when the lexicon has the compound.
    EnglishLexiconPhonemizer::WordMap lower{{"mother-in-law", {"m", "ˈ", "ʌ", "ð", "ə", "ɹ", "ɪ", "n", "l", "ɔ"}}};
    // Holds the compound but none of its parts, so a split at the hyphens could not produce this
    // pronunciation.
    const EnglishLexiconPhonemizer wholeCompound(std::move(lower), {}, {}, {}, neural.fallback());
    EXPECT_EQ(wholeCompound.phonemize("Mother-in-law's"), "mˈʌðəɹɪnlɔz");
    EXPECT_EQ(wholeCompound.hyphenatedPossessivePhonemes("mother-in-law's"), "mˈʌðəɹɪnlɔz");
    // Without a hyphen this step declines at once and leaves the word to the ordinary possessive.
    EXPECT_EQ(wholeCompound.hyphenatedPossessivePhonemes("motherinlaw's"), std::nullopt);
}

TEST(KokoroAneEnglishPhonemizerTest, LexiconOrderAndEmptyEntries) {
    ScriptedEnglishFallback neural;
    neural.answers["ghost"] = {"G"};
    EnglishLexiconPhonemizer::WordMap lower{
        {"polish", {"p", "ˈ", "ɑ", "l", "ɪ", "ʃ"}}, {"ghost", {"g", "O", "s", "t"}}, {"us", {"ˈ", "ʌ", "s"}}};
    EnglishLexiconPhonemizer::WordMap caseSensitive{{"Polish", {"p", "ˈ", "O", "l", "ɪ", "ʃ"}}, {"Ghost", {}}};
    const EnglishLexiconPhonemizer phonemizer(std::move(lower), std::move(caseSensitive), {}, {}, neural.fallback());
    // The capitalised spelling has its own entry. "POLISH" matches nothing in the case-sensitive
    // map and falls through to the lower-case one, and "U.S." is found by its key "us".
    EXPECT_EQ(phonemizer.lexiconPhonemes("Polish"), "pˈOlɪʃ");
    EXPECT_EQ(phonemizer.lexiconPhonemes("polish"), "pˈɑlɪʃ");
    EXPECT_EQ(phonemizer.lexiconPhonemes("POLISH"), "pˈɑlɪʃ");
    EXPECT_EQ(phonemizer.lexiconPhonemes("U.S."), "ˈʌs");
    // The first entry found decides, even when it is empty.
    EXPECT_EQ(phonemizer.lexiconPhonemes("Ghost"), std::nullopt);
    // "Ghost" meets the empty entry and goes to the model, which answers "G"; "ghost" misses that
    // map and takes the lower-case entry, so the model is asked once.
    EXPECT_EQ(phonemizer.phonemize("Ghost ghost"), "G gOst");
    EXPECT_EQ(neural.asked, std::vector<std::string>{"ghost"});
}

TEST(KokoroAneEnglishPhonemizerTest, CustomLexiconBeatsEverything) {
    ScriptedEnglishFallback neural;
    const EnglishLexiconPhonemizer phonemizer =
        cmuPhonemizer(neural, {"."}, {{"AI", "ˌAˈI"}, {"hello", "HELLO"}, {"boss", "bˈɔs"}, {"cat's", "KATZ"}});
    EXPECT_EQ(phonemizer.phonemize("AI."), "ˌAˈI.");
    // "hel-lo" has the key "hello", which matches the custom entry before the word could be split
    // at its hyphen.
    EXPECT_EQ(phonemizer.phonemize("Hello HELLO hel-lo"), "HELLO HELLO HELLO");
    EXPECT_EQ(phonemizer.phonemize("cat's"), "KATZ");
    // Only the stem has a custom entry here. It is found when the stem goes back through
    // phonemizeWord, and the ending follows the custom sound.
    EXPECT_EQ(phonemizer.phonemize("boss's"), "bˈɔsᵻz");
    EXPECT_TRUE(neural.asked.empty());
}

TEST(KokoroAneEnglishPhonemizerTest, EmptyLexiconsSendEveryWordToTheModel) {
    ScriptedEnglishFallback neural;
    neural.answers = {{"ai", {"ˈ", "A"}}, {"hello", {"h", "i"}}, {"nasa", {"n", "A"}}};
    const EnglishLexiconPhonemizer phonemizer({}, {}, {}, {}, neural.fallback());
    // Has to exist before the call below in order to collect its log messages.
    const ScopedAppLogTap tap("KokoroAneEnglishPhonemizer");
    EXPECT_EQ(phonemizer.phonemize("AI, hello! NASA."), "ˈA hi nA");
    EXPECT_EQ(neural.asked, (std::vector<std::string>{"ai", "hello", "nasa"}));
    // Only "AI" warns. "NASA" cannot be spelled either, but that step passes the word on without a
    // message.
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              std::vector<std::string>{"Letter-name override 'AI' unspellable (missing per-letter lexicon entries); "
                                       "falling back to the bundled pronunciation"});
}

TEST(KokoroAneEnglishPhonemizerTest, ModelFailuresEndTheCallAndSilenceSkipsTheWord) {
    ScriptedEnglishFallback neural;
    const EnglishLexiconPhonemizer phonemizer = cmuPhonemizer(neural);
    const ScopedAppLogTap tap("KokoroAneEnglishPhonemizer");

    // An unknown word vanishes together with its separator, so a single space remains between its
    // neighbours.
    EXPECT_EQ(phonemizer.phonemize("hello qqxq world"), "həlˈO wˈɜɹld");
    const auto error = testsupport::thrownBy<std::runtime_error>([&] { phonemizer.phonemize("hello Kaboomzq world"); });
    EXPECT_STREQ(error.what(), "decoder exploded");
    // The list goes on from the first call. The failing key is its last entry, as the exception
    // ends the sentence there.
    EXPECT_EQ(neural.asked, (std::vector<std::string>{"qqxq", "kaboomzq"}));
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              (std::vector<std::string>{"G2P returned nil for word 'qqxq' \u2014 skipping",
                                        "G2P failed on word 'kaboomzq': decoder exploded"}));
}

TEST(KokoroAneEnglishPhonemizerTest, WithoutAFallbackTheSharedModelAnswers) {
    const testsupport::TempDir cache;
    // Points the shared model at the temporary directory with the given environment before each
    // phonemizer is built, so the two checks below do not depend on the machine's own settings.
    auto phonemizerFor = [&](std::map<std::string, std::string, std::less<>> variables) {
        G2PModel::resetSharedForTesting(
            {[path = cache.path()] { return path; }, fixedEnvironment(std::move(variables))});
        return EnglishLexiconPhonemizer(cmuWords(), cmuLexicon().caseSensitive, {}, {"."});
    };

    // No model files: under "CI" the word is left out, elsewhere the load error ends the call.
    EXPECT_EQ(phonemizerFor({{"CI", "true"}}).phonemize("hello qqxq."), "həlˈO.");
    const auto error =
        testsupport::thrownBy<G2PModelError>([&] { phonemizerFor({}).phonemize("hello qqxq."); });
    EXPECT_EQ(error.kind(), G2PModelError::Kind::vocabLoadFailed);
    // Undoes the setup, so that later tests do not get a shared model that points at this test's
    // temporary directory.
    G2PModel::resetSharedForTesting();
}

}  // namespace
}  // namespace coravox
