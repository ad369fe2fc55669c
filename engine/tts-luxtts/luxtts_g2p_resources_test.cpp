/*
 * These tests check the bundled English data, the converter that reads it, the token table and the
 * lexicon generator against each other. Most converter tests share one LuxTtsG2p loaded from the
 * build's resource folder and compare phonemize() of a written form with phonemize() of the same
 * text spelled out in words, so they pin the normalisation and not the phonemes. Others look up
 * fixed rows, word classes and phrases in the tables. The token tests write a table into a
 * temporary folder and require an entry for each symbol the data can produce. The generator tests
 * run the real program through a shell and inflate what it wrote.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/tts-luxtts/luxtts_g2p.h"
#include "engine/tts-luxtts/luxtts_tokenizer.h"
#include "engine/tts-luxtts/testing/luxtts_token_table.h"
#include "platform/compression/raw_deflate.h"
#include "platform/text/text.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

// The static local is built on the first call and reused by later tests in the same process, so a
// lexicon of over 100000 entries loads once. It is handed out as const because tests in any order
// rely on the same tables.
const LuxTtsG2p& luxTtsBundledG2p() {
    static const LuxTtsG2p g2p;
    return g2p;
}

// Every phoneme string the bundled data holds: each lexicon reading, letter name, homograph
// reading and phrase reading.
std::vector<std::string> luxTtsBundledPhonemeStrings(const LuxTtsG2p& g2p) {
    // Repeated readings are kept, so the size of the result counts readings and not distinct
    // strings.
    std::vector<std::string> strings;
    // Absent variants are skipped here, so an optional field adds either one string or nothing.
    const auto add = [&](const std::optional<std::string>& s) {
        if (s) strings.push_back(*s);
    };
    for (const auto& entry : g2p.entries()) {
        const LuxTtsG2p::Row& row = entry.second;
        strings.push_back(row.mid);
        add(row.final);
        add(row.unstr);
        add(row.vowel);
        add(row.pause);
        add(row.start);
        add(row.rvar);
    }
    for (const auto& letter : g2p.letters()) strings.push_back(letter.second);
    // The homograph table is nested: the outer key is the word, the inner key a class such as
    // "verb" or "past", and only the inner value is phonemes.
    for (const auto& word : g2p.homographs())
        for (const auto& reading : word.second) strings.push_back(reading.second);
    for (const auto& phrase : g2p.phrases()) {
        const LuxTtsG2p::PhraseEntry& p = phrase.second;
        add(p.mid);
        add(p.midcap);
        add(p.final);
        add(p.vowel);
        add(p.start);
        add(p.startcap);
        add(p.rvar);
    }
    return strings;
}

TEST(LuxTtsG2pResources, TheBundledFilesLieInTheBuildTimeFolder) {
    const auto folder = LuxTtsG2p::resourceDirectory();
    // A relative folder would be resolved against the working directory, and the files would be
    // found or not depending on where the test is started.
    ASSERT_TRUE(folder.is_absolute()) << folder;
    const auto lexicon = folder / (std::string(LuxTtsG2p::lexiconResourceName) + "." +
                                   std::string(LuxTtsG2p::lexiconResourceExtension));
    const auto aux =
        folder / (std::string(LuxTtsG2p::auxResourceName) + "." + std::string(LuxTtsG2p::auxResourceExtension));
    EXPECT_EQ(lexicon.filename(), "luxtts_en_us_lexicon.tsv.zz");
    EXPECT_EQ(aux.filename(), "luxtts_en_us_g2p_aux.json");
    EXPECT_TRUE(std::filesystem::is_regular_file(lexicon)) << lexicon;
    EXPECT_TRUE(std::filesystem::is_regular_file(aux)) << aux;
}

TEST(LuxTtsG2pResources, TheBundledLexiconCoversTheDictionary) {
    const LuxTtsG2p& g2p = luxTtsBundledG2p();
    // The floor catches a truncated or tiny lexicon while leaving room for the exact count to
    // change with the dictionary.
    EXPECT_GT(g2p.entries().size(), 100000u);
    struct Case {
        const char* word;
        const char* mid;
    };
    // Stress before the vowel of each stressed syllable; "er" long when stressed, "ɚ" when not;
    // the first of several parts of speech wins ("a" the article, "live" the adjective).
    const std::vector<Case> cases{
        {"hello", "həlˈoʊ"}, {"world", "wˈɜːld"},      {"father", "fˈɑːðɚ"}, {"church", "tʃˈɜːtʃ"},
        {"thing", "θˈɪŋ"},   {"judge", "dʒˈʌdʒ"},      {"a", "ə"},           {"live", "lˈaɪv"},
        {"Hello", "həlˈoʊ"}, {"aardvark", "ˈɑːɹdvˈɑːɹk"}, {"AWOL", "ˈeɪwɔːl"},  {"measure", "mˈɛʒɚ"},
    };
    for (const Case& c : cases) {
        const LuxTtsG2p::Row* row = g2p.lexiconRow(c.word);
        // lexiconRow() returns null for a word it lacks, as the last check of this test shows, so
        // the pointer is asserted before it is read.
        ASSERT_NE(row, nullptr) << c.word;
        EXPECT_EQ(row->mid, c.mid) << c.word;
    }
    const LuxTtsG2p::Row* the = g2p.lexiconRow("the");
    ASSERT_NE(the, nullptr);
    EXPECT_EQ(the->mid, "ðə");
    // "the" has its own reading before a vowel. A variant the word does not have is an empty
    // optional, not an empty string, so has_value() tells the two apart.
    EXPECT_EQ(the->vowel, "ðɪ");
    EXPECT_FALSE(the->final.has_value());
    EXPECT_EQ(g2p.lexiconRow("glorpfizzle"), nullptr);
}

// Loanwords and names keep their accents in writing; the lexicon knows them without.
TEST(LuxTtsG2pResources, AccentedWordsReadAsTheWordsOfTheLexicon) {
    const LuxTtsG2p& g2p = luxTtsBundledG2p();
    const struct {
        const char* written;
        const char* phonemes;
    } cases[] = {
        {"caf\u00E9", "kəfˈeɪ"},
        // Written with a combining accent, the same.
        {"cafe\u0301", "kəfˈeɪ"},
        {"Jos\u00E9", "hˈoʊzˈeɪ"},
        {"na\u00EFve", "nˈaɪˈiːv"},
        {"Jos\u00E9 ate at the caf\u00E9.", "hˈoʊzˈeɪ ˈeɪt ˈæt ðə kəfˈeɪ."},
    };
    for (const auto& c : cases) EXPECT_EQ(g2p.phonemize(c.written), c.phonemes) << c.written;
    // The limit: the dictionary has no "jalapeno", so "jalapeño" loses its tilde and is then read
    // as any word the lexicon lacks, by the unknown-word rules, as "jalapeno" is.
    EXPECT_EQ(g2p.lexiconRow("jalapeno"), nullptr);
    // Only the equality of both spellings is checked, so the unknown-word rules may change without
    // touching this test.
    EXPECT_EQ(g2p.phonemize("a jalape\u00F1o"), g2p.phonemize("a jalapeno"));
}

// A line of digits too long for a number is read digit by digit, however long it is.
TEST(LuxTtsG2pResources, LongDigitRunsAreReadDigitByDigit) {
    const LuxTtsG2p& g2p = luxTtsBundledG2p();
    const std::string digits(10'000, '1');
    std::string words;
    // Builds 10,000 words with a space before each but the first, the spoken form of the digit
    // run.
    for (std::size_t i = 0; i < digits.size(); ++i) words += i == 0 ? "one" : " one";
    // The text after the run matters too: ", up 5%." must still be converted once the long number
    // has been handled.
    EXPECT_EQ(g2p.phonemize(digits + ", up 5%."), g2p.phonemize(words + ", up five percent."));
    EXPECT_EQ(g2p.phonemize(digits + "/4"), g2p.phonemize(words + " quarters"));
}

// A number with several points is said with each of them: no point between digits is a stop.
TEST(LuxTtsG2pResources, VersionsAreReadWithEveryPoint) {
    const LuxTtsG2p& g2p = luxTtsBundledG2p();
    const struct {
        const char* written;
        const char* words;
    } cases[] = {
        {"Get v1.2.3 today.", "Get v one point two point three today."},
        {"Run 10.0.1 now.", "Run ten point zero point one now."},
        {"It is 3.14 now.", "It is three point fourteen now."},
        {"It is 1.2.3% off.", "It is one point two point three percent off."},
    };
    // With several points each part is read as a number of its own, so 10.0.1 gives "ten point
    // zero point one".
    for (const auto& c : cases) {
        const std::string phonemes = g2p.phonemize(c.written);
        EXPECT_EQ(phonemes, g2p.phonemize(c.words)) << c.written;
        // find() gives the first full stop, so equality with the last index means that the
        // sentence's own stop is the only one left in the output.
        EXPECT_EQ(phonemes.find('.'), phonemes.size() - 1) << c.written;
    }
}

// Sums and fractions too long for a number are read digit by digit, never as zero or dropped.
TEST(LuxTtsG2pResources, LongMoneyAndFractionPartsAreReadDigitByDigit) {
    const LuxTtsG2p& g2p = luxTtsBundledG2p();
    const std::string digits =
        "one two three four five six seven eight nine zero one two three four five six seven eight nine zero";
    // The 20 digits exceed the largest signed 64-bit integer, 9223372036854775807. The same digits
    // then stand as dollars, as cents after the point, and as the top of a fraction.
    EXPECT_EQ(g2p.phonemize("I owe $12345678901234567890."), g2p.phonemize("I owe " + digits + " dollars."));
    EXPECT_EQ(g2p.phonemize("It is $5.12345678901234567890."),
              g2p.phonemize("It is five dollars, " + digits + " cents."));
    EXPECT_EQ(g2p.phonemize("Take 12345678901234567890/4."), g2p.phonemize("Take " + digits + " quarters."));
    // Sums that fit read as before.
    EXPECT_EQ(g2p.phonemize("I owe $12.50."), g2p.phonemize("I owe twelve dollars, fifty cents."));
}

TEST(LuxTtsG2pResources, TheBundledTablesHoldTheWordClasses) {
    const LuxTtsG2p& g2p = luxTtsBundledG2p();
    ASSERT_EQ(g2p.letters().size(), 26u);
    for (char c = 'a'; c <= 'z'; ++c) {
        const auto found = g2p.letters().find(std::string(1, c));
        ASSERT_NE(found, g2p.letters().end()) << c;
        EXPECT_FALSE(found->second.empty()) << c;
        // The converter places the stress of a spelled letter itself.
        EXPECT_EQ(found->second.find("ˈ"), std::string::npos) << c;
        // A secondary stress mark stored in the table would clash with the converter's own
        // placement just as a primary one would.
        EXPECT_EQ(found->second.find("ˌ"), std::string::npos) << c;
    }
    EXPECT_EQ(g2p.letters().at("w"), "dʌbəljuː");

    // The sets are held by pointer to avoid copying them; they belong to the shared converter,
    // which outlives this list.
    const std::vector<std::pair<const std::unordered_set<std::string>*, std::vector<std::string>>> sets{
        {&g2p.verbf(), {"to", "will", "can"}},        {&g2p.verbsf(), {"he", "she"}},
        {&g2p.nounf(), {"the", "a", "an", "my"}},     {&g2p.pastf(), {"have", "has", "had"}},
        {&g2p.verbextend(), {"not", "never"}},        {&g2p.pauseWords(), {"and", "but", "or", "because"}},
        {&g2p.allcapsWords(), {"laser", "scuba", "nato"}},
    };
    for (const auto& [set, words] : sets)
        for (const auto& word : words) EXPECT_EQ(set->count(word), 1u) << word;

    // at() throws when a key is missing, which GoogleTest reports as a failure of this test.
    const auto& read = g2p.homographs().at("read");
    EXPECT_EQ(read.at("verb"), "ɹˈiːd");
    EXPECT_EQ(read.at("past"), "ɹˈɛd");
    // If both readings were equal, choosing between verb and noun would change nothing for the
    // word.
    for (const char* word : {"live", "use", "record", "present"}) {
        const auto& readings = g2p.homographs().at(word);
        EXPECT_NE(readings.at("verb"), readings.at("noun")) << word;
    }

    ASSERT_EQ(g2p.phrases().count("of course"), 1u);
    EXPECT_EQ(g2p.phrases().at("of course").mid, "əv kˈɔːɹs");
    EXPECT_EQ(g2p.phrases().at("of course").flagWords, (std::vector<std::string>{"of", "course"}));
    EXPECT_TRUE(g2p.phrases().at("as well").atEndOnly);
    // The length counts words: "of course" and "as well" have two each. Adding a longer phrase to
    // the tables changes this value.
    EXPECT_EQ(g2p.maxPhraseLength(), 2);
}

TEST(LuxTtsG2pResources, EveryBundledSymbolIsInTheTokenTable) {
    testsupport::TempDir dir;
    const LuxTtsTokenizer tokenizer(luxttstest::writeLuxTtsTokenTable(dir.path() / "tokens.txt"));
    const auto strings = luxTtsBundledPhonemeStrings(luxTtsBundledG2p());
    // With an empty list the loop below would find nothing missing and the test would pass without
    // checking anything.
    ASSERT_GT(strings.size(), 100000u);
    std::set<std::string> missing;
    for (const std::string& s : strings)
        for (char32_t scalar : platform::text::scalars(s)) {
            // Each scalar is looked up alone, re-encoded as a string: "tʃˈɜːtʃ" is seven lookups,
            // with "t" and "ʃ" separate. Gathering the misses in a set reports each absent symbol
            // once, and all of them in one run.
            const std::string symbol = platform::text::fromScalars(std::u32string(1, scalar));
            if (tokenizer.tokenToId().count(symbol) == 0) missing.insert(symbol);
        }
    EXPECT_TRUE(missing.empty()) << "missing: " << testing::PrintToString(missing);
}

TEST(LuxTtsTokenTable, IsAWellFormedTableOfSingleSymbols) {
    testsupport::TempDir dir;
    // The "model" folder is not created here, so the helper has to make it before writing.
    const auto path = luxttstest::writeLuxTtsTokenTable(dir.path() / "model" / "tokens.txt");
    EXPECT_EQ(testsupport::readFile(path), luxttstest::luxTtsTokenTableText());
    const LuxTtsTokenizer tokenizer(path);
    const auto& symbols = luxttstest::luxTtsTokenSymbols();
    EXPECT_EQ(tokenizer.padId(), 0);
    EXPECT_EQ(tokenizer.vocabSize(), static_cast<std::int64_t>(symbols.size()));
    // A symbol's id is its position in the list, so reordering the list renumbers the tokens. One
    // scalar per symbol is what lets text be split scalar by scalar for lookup.
    for (std::size_t id = 0; id < symbols.size(); ++id) {
        EXPECT_EQ(platform::text::scalars(symbols[id]).size(), 1u) << symbols[id];
        EXPECT_EQ(tokenizer.tokenToId().at(symbols[id]), static_cast<std::int64_t>(id)) << symbols[id];
    }
    // The marks the converter writes besides the lexicon's phonemes, and every vowel it knows.
    std::vector<std::string> required{" ", "ː", "ɾ"};
    // The sets may overlap; a symbol that appears twice is merely looked up twice.
    for (const auto* set : {&LuxTtsCharacterSets::punctuationMarks(), &LuxTtsCharacterSets::stressMarks(),
                            &LuxTtsCharacterSets::phonemeVowels(), &LuxTtsCharacterSets::voicelessConsonants(),
                            &LuxTtsCharacterSets::sibilants()})
        required.insert(required.end(), set->begin(), set->end());
    for (const auto& symbol : required) EXPECT_EQ(tokenizer.tokenToId().count(symbol), 1u) << symbol;
}

// The generator on dictionaries of a few lines.
struct LuxTtsGeneratorRun {
    bool succeeded;
    // Holds the inflated text, and stays empty when no output file was written.
    std::string lexicon;
};

LuxTtsGeneratorRun runLuxTtsGenerator(const testsupport::TempDir& dir, const std::string& dictionary) {
    const auto input = dir.path() / "cmudict.out";
    const auto output = dir.path() / "lexicon.tsv.zz";
    testsupport::writeFile(input, dictionary);
    // Clears any earlier output, so that what is read afterwards can only come from this run.
    // Removing a file that does not exist is not an error.
    std::filesystem::remove(output);
    // The single quotes keep a path with spaces as one argument, and the redirect keeps the
    // expected error messages out of the test log.
    const std::string command = std::string("'") + VELMAR_LUXTTS_LEXICON_GENERATOR + "' '" + input.string() + "' '" +
                                output.string() + "' 2>/dev/null";
    const bool succeeded = testsupport::commandOutput(command).has_value();
    const auto bytes = testsupport::readFile(output);
    return {succeeded, bytes ? platform::inflateRaw(*bytes) : std::string()};
}

// The header and "not an entry" are passed over without failing the run, and the second "live" is
// dropped. Stress 1 becomes "ˈ" and 2 becomes "ˌ", set before the vowel: (k ae l) 1 and (t eh k) 2
// give "kˈæltˌɛk". Words keep their case and the dictionary's order. In the row for "the", two
// empty columns keep "ðɪ" in the fifth.
TEST(LuxTtsLexiconGenerator, WritesTheFirstReadingOfEachWordAsRawDeflate) {
    testsupport::TempDir dir;
    const auto run = runLuxTtsGenerator(dir,
                                        "MNCL\n"
                                        "(\"live\" j (((l ay v) 1)))\n"
                                        "(\"live\" v (((l ih v) 1)))\n"
                                        "(\"butter\" nil (((b ah) 1) ((t er) 0)))\n"
                                        "(\"Caltech\" n (((k ae l) 1) ((t eh k) 2)))\n"
                                        "not an entry\n"
                                        "(\"the\" nil (((dh ax) 0)))\n");
    ASSERT_TRUE(run.succeeded);
    EXPECT_EQ(run.lexicon,
              "live\tlˈaɪv\n"
              "butter\tbˈʌtɚ\n"
              "Caltech\tkˈæltˌɛk\n"
              "the\tðə\t\t\tðɪ\n");
}

TEST(LuxTtsLexiconGenerator, RefusesWhatWouldGiveAnIncompleteLexicon) {
    const std::vector<std::pair<const char*, std::string>> cases{
        {"an unknown phone", "(\"word\" nil (((w er q d) 1)))\n"},
        {"no entry at all", "MNCL\n"},
    };
    for (const auto& [name, dictionary] : cases) {
        // A fresh folder per case, so a file left by one case cannot affect the next.
        testsupport::TempDir dir;
        const auto run = runLuxTtsGenerator(dir, dictionary);
        EXPECT_FALSE(run.succeeded) << name;
        // A failed run must leave no file behind, or a later step could take it for a finished
        // lexicon.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "lexicon.tsv.zz")) << name;
    }
    testsupport::TempDir dir;
    // The command is built by hand because runLuxTtsGenerator() always writes its input file
    // first, and this case needs one that does not exist.
    const std::string command = std::string("'") + VELMAR_LUXTTS_LEXICON_GENERATOR + "' '" +
                                (dir.path() / "absent.out").string() + "' '" + (dir.path() / "out.zz").string() +
                                "' 2>/dev/null";
    EXPECT_FALSE(testsupport::commandOutput(command).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.zz"));
}

}  // namespace
}  // namespace coravox
