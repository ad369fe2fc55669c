/*
 * Checks how LuxTtsG2p loads its two inputs, a raw-deflate compressed, tab-separated lexicon and a
 * JSON aux file, and what its accessors give back afterwards. Most tests use a fixture that writes
 * small inputs into a temporary directory and builds the converter from their paths; sample
 * lexicons under testdata supply further inputs. Refused content surfaces as LuxTtsError, while
 * file and JSON syntax errors keep their own types. The last tests load the shared hand-made data
 * set, check that its phonemes stay within the model's symbol table, and pin the fixed character
 * sets.
 */
#include "engine/tts-luxtts/luxtts_g2p.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/testing/luxtts_g2p_fixture.h"
#include "engine/tts-luxtts/testing/luxtts_token_table.h"
#include "platform/compression/raw_deflate.h"
#include "platform/files/file_error.h"
#include "platform/text/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using LuxTtsWordSet = std::unordered_set<std::string>;

// Derived from the path the compiler was given for this source, so the tests need the source tree
// at run time and, if that path is relative, a matching working directory.
const std::filesystem::path kLuxTtsTestdata = std::filesystem::path(__FILE__).parent_path() / "testdata";

// The smallest aux file every member of which is present.
constexpr const char* kLuxTtsMinimalAux = R"({"phrases": {}, "homographs": {}, "flag_sets": {}, "letters": {}})";

// GoogleTest constructs a new fixture object for each test, so each test has a dir_ of its own.
// The helpers write the content first and return the path, which the LuxTtsG2p constructor then
// reads.
class LuxTtsG2pTest : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& name, std::string_view content) {
        const auto path = dir_.path() / name;
        testsupport::writeFile(path, content);
        return path;
    }
    // Uses one fixed name, so repeated calls within a test return the same path.
    std::filesystem::path aux(std::string_view json) { return file("aux.json", json); }
    // Takes plain lexicon text and stores it as raw deflate, the form the loader accepts. A test
    // that needs uncompressed or empty bytes goes through file() instead.
    std::filesystem::path lexicon(std::string_view text) { return file("lexicon.tsv.zz", platform::deflateRaw(text)); }
    // The lexicon here is a valid one-entry text, so what the converter throws or reports depends
    // on the aux JSON alone.
    LuxTtsG2p withAux(std::string_view json) { return LuxTtsG2p(lexicon("cat\tkˈæt\n"), aux(json)); }

    testsupport::TempDir dir_;
};

// Eight of the nine keys are looked up below; the ninth is the contraction that the lookup test
// reads from the same sample file.
TEST_F(LuxTtsG2pTest, ReadsEveryLineShapeOfAPythonCompressedLexicon) {
    const LuxTtsG2p g2p(kLuxTtsTestdata / "lexicon_sample.tsv.zz", aux(kLuxTtsMinimalAux));
    const auto& entries = g2p.entries();
    // Empty lines and the line without a TAB make no entries; the repeated spelling makes one.
    EXPECT_EQ(entries.size(), 9u);
    EXPECT_FALSE(entries.contains("notab"));
    EXPECT_FALSE(entries.contains(""));

    const auto& bare = entries.at("bare");
    // mid is a plain string, so a word without a reading has an empty one. The six variants are
    // optional and are absent instead.
    EXPECT_EQ(bare.mid, "");
    // Tests presence, not content: a variant that was present but empty would fail here.
    EXPECT_FALSE(bare.final || bare.unstr || bare.vowel || bare.pause || bare.start || bare.rvar);

    const auto& a = entries.at("a");
    EXPECT_EQ(a.mid, "b");
    // An absent variant is nullopt and not an empty string, even when another one, here vowel, is
    // filled in.
    EXPECT_EQ(a.final, std::nullopt);
    EXPECT_EQ(a.unstr, std::nullopt);
    EXPECT_EQ(a.vowel, "c");
    EXPECT_FALSE(a.pause || a.start || a.rvar);

    // All eight columns, then two surplus ones that are ignored.
    const auto& the = entries.at("the");
    EXPECT_EQ(the.mid, "ðə");
    EXPECT_EQ(the.final, "ðˈiː");
    EXPECT_EQ(the.unstr, "ðə");
    EXPECT_EQ(the.vowel, "ði");
    EXPECT_EQ(the.pause, "ðə");
    EXPECT_EQ(the.start, "ðə");
    EXPECT_EQ(the.rvar, "ðɚ");

    EXPECT_EQ(entries.at("dup").mid, "sˈɛkənd");  // the later line wins
    // Keys are case sensitive, so the two spellings hold separate rows with different readings.
    EXPECT_EQ(entries.at("Read").mid, "ɹˈɛd");
    EXPECT_EQ(entries.at("read").mid, "ɹˈiːd");
    EXPECT_EQ(entries.at("last").mid, "lˈæst");  // a last line without LF counts
    EXPECT_EQ(entries.at("cat").mid, "kˈæt");
    // Room for the whole bundled lexicon is made before parsing.
    EXPECT_GE(static_cast<double>(entries.bucket_count()) * entries.max_load_factor(), 140'000.0);
}

// Blanks around a key belong to it: the first line is found under " pad " with both blanks. The
// run of LFs at the end adds nothing, which leaves two entries.
TEST_F(LuxTtsG2pTest, KeysAreKeptAsWritten) {
    const LuxTtsG2p g2p(lexicon(" pad \tp\nx\ty\n\n\n\n"), aux(kLuxTtsMinimalAux));
    EXPECT_EQ(g2p.entries().size(), 2u);
    EXPECT_EQ(g2p.entries().at(" pad ").mid, "p");
    EXPECT_EQ(g2p.entries().at("x").mid, "y");
}

// The exact spelling has to be tried before the lower-case one, or "Read" would get the reading of
// "read". The typographic apostrophe U+2019 must also find the same row as the ASCII one.
TEST_F(LuxTtsG2pTest, LooksUpExactSpellingThenLowerCase) {
    const LuxTtsG2p g2p(kLuxTtsTestdata / "lexicon_sample.tsv.zz", aux(kLuxTtsMinimalAux));
    struct Case {
        const char* word;
        const char* mid;  // null: no entry
    };
    const std::vector<Case> cases = {
        {"Read", "ɹˈɛd"},      {"read", "ɹˈiːd"},     {"READ", "ɹˈiːd"}, {"CAT", "kˈæt"},
        {"don\u2019t", "dˈoʊnt"}, {"DON\u2019T", "dˈoʊnt"}, {"don't", "dˈoʊnt"}, {"zebra", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto* row = g2p.lexiconRow(c.word);
        if (c.mid == nullptr) {
            EXPECT_EQ(row, nullptr) << c.word;
        } else {
            // The fatal form ends the test here, so the next line does not dereference a null row.
            ASSERT_NE(row, nullptr) << c.word;
            EXPECT_EQ(row->mid, c.mid) << c.word;
        }
    }
}

TEST_F(LuxTtsG2pTest, PhrasesTheirMembersAndLongestKey) {
    // With no phrases at all the longest length is 1, not 0, as a single word is the shortest
    // stretch of text to look at.
    EXPECT_EQ(withAux(kLuxTtsMinimalAux).maxPhraseLength(), 1);

    // Besides complete and sparse phrases, this holds things the loader must pass over: an extra
    // top-level member "other" that is not even an object, the unknown flags "$x" and "$other",
    // and values of the wrong type inside a phrase.
    const auto g2p = withAux(R"({"homographs": {}, "flag_sets": {}, "letters": {}, "other": 5, "phrases": {
        "of course": {"mid": "əv kˈɔːɹs", "flags": ["$atend", "$x"], "r": "əv kˈɔːɹs", "midcap": "ˈʌv kˈɔːɹs",
                      "final": "f", "vowel": "v", "start": "s", "startcap": "S"},
        "  as  well as ": {"mid": 7, "flags": ["$other"]},
        "new york": {"flags": ["$atend", 1]},
        "alone": {}}})");
    // Length is counted in words, not in blanks or bytes: "  as  well as " gives 3 in spite of its
    // doubled and outer blanks, and "of course" gives 2.
    EXPECT_EQ(g2p.maxPhraseLength(), 3);
    ASSERT_EQ(g2p.phrases().size(), 4u);

    const auto& course = g2p.phrases().at("of course");
    EXPECT_EQ(course.mid, "əv kˈɔːɹs");
    EXPECT_EQ(course.midcap, "ˈʌv kˈɔːɹs");
    EXPECT_EQ(course.final, "f");
    EXPECT_EQ(course.vowel, "v");
    EXPECT_EQ(course.start, "s");
    EXPECT_EQ(course.startcap, "S");
    // The JSON member is named "r"; it fills the same kind of variant as the rvar column of a
    // lexicon row.
    EXPECT_EQ(course.rvar, "əv kˈɔːɹs");
    // "$atend" sets this even with an unknown flag beside it.
    EXPECT_TRUE(course.atEndOnly);
    // The key split at its blanks, in order. Repeated words stay, as "as well as" shows below.
    EXPECT_EQ(course.flagWords, (std::vector<std::string>{"of", "course"}));

    const auto& asWellAs = g2p.phrases().at("  as  well as ");  // the key stays as written
    EXPECT_EQ(asWellAs.mid, std::nullopt);  // a number counts as absent
    EXPECT_FALSE(asWellAs.atEndOnly);
    EXPECT_EQ(asWellAs.flagWords, (std::vector<std::string>{"as", "well", "as"}));

    EXPECT_FALSE(g2p.phrases().at("new york").atEndOnly);  // flags with a number count as absent
    // An empty object is a legal phrase: it is kept under its key with nothing set.
    const auto& alone = g2p.phrases().at("alone");
    EXPECT_FALSE(alone.atEndOnly);
    // Unlike the mid of a lexicon row, the mid of a phrase is optional and can be absent.
    EXPECT_FALSE(alone.mid || alone.midcap || alone.final || alone.vowel || alone.start || alone.startcap ||
                 alone.rvar);
}

// Some accessors merge two JSON lists: pauseWords() joins "pause" with "brk", and allcapsWords()
// joins "allcaps" with "abbrev". The other five each mirror one list. A set name the loader does
// not know, here "unknown", is no error.
TEST_F(LuxTtsG2pTest, FlagSetsHomographsAndLetters) {
    const auto g2p = withAux(R"({"phrases": {}, "letters": {"a": "ˈeɪ", "B": "bˈiː"},
        "homographs": {"read": {"verb": "ɹˈiːd", "past": "ɹˈɛd"}, "Use": {}},
        "flag_sets": {"verbf": ["will", "can", "will"], "verbsf": ["he"], "nounf": ["the"], "pastf": ["have"],
                      "verbextend": ["not"], "pause": ["and"], "brk": ["so", "and"], "allcaps": ["nato"],
                      "abbrev": ["scuba"], "unknown": ["x"]}})");
    // "will" is listed twice and kept once, since the lists become sets.
    EXPECT_EQ(g2p.verbf(), (LuxTtsWordSet{"will", "can"}));
    EXPECT_EQ(g2p.verbsf(), (LuxTtsWordSet{"he"}));
    EXPECT_EQ(g2p.nounf(), (LuxTtsWordSet{"the"}));
    EXPECT_EQ(g2p.pastf(), (LuxTtsWordSet{"have"}));
    EXPECT_EQ(g2p.verbextend(), (LuxTtsWordSet{"not"}));
    // "and" stands in both source lists and "so" only in "brk", so the union has two members.
    EXPECT_EQ(g2p.pauseWords(), (LuxTtsWordSet{"and", "so"}));
    EXPECT_EQ(g2p.allcapsWords(), (LuxTtsWordSet{"nato", "scuba"}));
    // Letter keys keep their case: "B" is stored as written.
    EXPECT_EQ(g2p.letters(), (std::unordered_map<std::string, std::string>{{"a", "ˈeɪ"}, {"B", "bˈiː"}}));
    ASSERT_EQ(g2p.homographs().size(), 2u);
    EXPECT_EQ(g2p.homographs().at("read"),
              (std::unordered_map<std::string, std::string>{{"verb", "ɹˈiːd"}, {"past", "ɹˈɛd"}}));
    // A homograph without readings still makes an entry, so a lookup has to cope with an empty
    // inner map.
    EXPECT_TRUE(g2p.homographs().at("Use").empty());

    // Either list of a merged pair may be missing; the other one then makes up the whole set.
    const auto noBrk = withAux(R"({"phrases": {}, "homographs": {}, "letters": {},
        "flag_sets": {"pause": ["but", "or"], "abbrev": ["laser"]}})");
    EXPECT_EQ(noBrk.pauseWords(), (LuxTtsWordSet{"but", "or"}));
    EXPECT_EQ(noBrk.allcapsWords(), (LuxTtsWordSet{"laser"}));

    const auto none = withAux(kLuxTtsMinimalAux);
    // The pointers refer to sets inside the converter, which is why it is held in a named
    // variable: taken from a temporary, they would dangle once the statement ended.
    for (const LuxTtsWordSet* set : {&none.verbf(), &none.verbsf(), &none.nounf(), &none.pastf(), &none.verbextend(),
                           &none.pauseWords(), &none.allcapsWords()}) {
        EXPECT_TRUE(set->empty());
    }
}

// Each text is valid JSON, so it gets past the parser and has to be refused by the shape check.
// Compare the phrase test, where a number as "mid" merely counts as absent: a number as a letter
// name or homograph reading makes the whole file malformed.
TEST_F(LuxTtsG2pTest, RefusesAuxTablesOfTheWrongShape) {
    // The first two are not objects, the next four each lack one of the four required members, and
    // the rest give a member or something inside it the wrong type. Apart from the first two, each
    // differs from the minimal aux file in one respect.
    const std::vector<std::string> malformed = {
        R"([])",
        R"("text")",
        R"({"phrases": {}, "homographs": {}, "flag_sets": {}})",
        R"({"homographs": {}, "flag_sets": {}, "letters": {}})",
        R"({"phrases": {}, "flag_sets": {}, "letters": {}})",
        R"({"phrases": {}, "homographs": {}, "letters": {}})",
        R"({"phrases": {}, "homographs": {}, "flag_sets": {}, "letters": {"a": "eɪ", "b": 2}})",
        R"({"phrases": {}, "homographs": {}, "flag_sets": {}, "letters": []})",
        R"({"phrases": [], "homographs": {}, "flag_sets": {}, "letters": {}})",
        R"({"phrases": {"of course": "əv kˈɔːɹs"}, "homographs": {}, "flag_sets": {}, "letters": {}})",
        R"({"phrases": {}, "homographs": {"read": {"past": 1}}, "flag_sets": {}, "letters": {}})",
        R"({"phrases": {}, "homographs": {"read": "ɹˈiːd"}, "flag_sets": {}, "letters": {}})",
        R"({"phrases": {}, "homographs": {}, "flag_sets": {"pause": ["and", null]}, "letters": {}})",
        R"({"phrases": {}, "homographs": {}, "flag_sets": {"pause": "and"}, "letters": {}})",
        R"({"phrases": {}, "homographs": {}, "flag_sets": [], "letters": {}})",
    };
    for (const auto& json : malformed) {
        const auto error = testsupport::thrownBy<LuxTtsError>([&] { (void)withAux(json); });
        EXPECT_EQ(error.kind(), LuxTtsError::Kind::tokenizerFailed) << json;
        // The message is the same for all shapes and does not say which member was wrong, so the
        // JSON is printed with a failure.
        EXPECT_STREQ(error.what(), "LuxTTS tokenizer failure: malformed G2P aux JSON") << json;
    }
}

TEST_F(LuxTtsG2pTest, RefusesLexiconsThatAreNotCompressedUtf8Text) {
    const auto auxPath = aux(kLuxTtsMinimalAux);
    // Three ways of not being raw deflate: plain text, a deflate stream inside a zlib header and
    // checksum, and no bytes at all. The last differs from a compressed empty text, which still
    // holds a final block.
    const std::vector<std::filesystem::path> notRawDeflate = {
        file("plain.tsv", "cat\tkˈæt\ndog\tdˈɑːɡ\n"),
        kLuxTtsTestdata / "lexicon_zlib_wrapped.tsv.zz",
        file("empty.tsv.zz", ""),
    };
    for (const auto& path : notRawDeflate) {
        // The expected cause is taken from inflateRaw itself, so the test checks that the loader
        // passes it on without fixing the platform's wording here.
        std::string cause;
        try {
            (void)platform::inflateRaw(*testsupport::readFile(path));
        } catch (const platform::RawDeflateError& error) {
            cause = error.what();
        }
        // Stops if the bytes did inflate after all, as there would be no cause to compare with.
        ASSERT_FALSE(cause.empty()) << path;
        const auto error = testsupport::thrownBy<LuxTtsError>([&] { (void)LuxTtsG2p(path, auxPath); });
        EXPECT_EQ(error.kind(), LuxTtsError::Kind::tokenizerFailed) << path;
        EXPECT_EQ(std::string(error.what()), "LuxTTS tokenizer failure: cannot decompress lexicon: " + cause) << path;
    }

    const std::vector<std::filesystem::path> notUtf8 = {
        kLuxTtsTestdata / "lexicon_latin1.tsv.zz",
        lexicon("ok\tk\xC0\xAF\n"),       // overlong "/"
        lexicon("ok\tk\xED\xA0\x80\n"),   // a surrogate
        lexicon("ok\tk\xF4\x90\x80\x80\n"),  // above U+10FFFF
        lexicon("ok\tkˈæ\xC3"),            // cut inside a character
    };
    for (const auto& path : notUtf8) {
        const auto error = testsupport::thrownBy<LuxTtsError>([&] { (void)LuxTtsG2p(path, auxPath); });
        EXPECT_STREQ(error.what(), "LuxTTS tokenizer failure: lexicon is not UTF-8") << path;
    }

    // An empty text, properly compressed, is an empty lexicon.
    EXPECT_TRUE(LuxTtsG2p(kLuxTtsTestdata / "lexicon_empty.tsv.zz", auxPath).entries().empty());
    // Four-byte characters are fine.
    EXPECT_EQ(LuxTtsG2p(lexicon("😀\tˈɛmoʊdʒi\n"), auxPath).entries().at("😀").mid, "ˈɛmoʊdʒi");
}

// Callers can tell a file that cannot be read, or JSON that does not parse, from content that was
// read and refused: the first two arrive as FileError and parse_error and are not turned into
// LuxTtsError.
TEST_F(LuxTtsG2pTest, ReadAndSyntaxErrorsPassThroughUnwrapped) {
    const auto missing = dir_.path() / "missing";
    const auto goodLexicon = lexicon("cat\tkˈæt\n");
    const auto goodAux = aux(kLuxTtsMinimalAux);
    // One path is good each time, so the path in the error shows which of the two reads failed.
    const auto lexiconError = testsupport::thrownBy<platform::FileError>([&] { (void)LuxTtsG2p(missing, goodAux); });
    EXPECT_EQ(lexiconError.path(), missing);
    const auto auxError = testsupport::thrownBy<platform::FileError>([&] { (void)LuxTtsG2p(goodLexicon, missing); });
    EXPECT_EQ(auxError.path(), missing);
    // A folder in place of the file is a read error too.
    (void)testsupport::thrownBy<platform::FileError>([&] { (void)LuxTtsG2p(goodLexicon, dir_.path()); });
    // An unclosed object, a trailing comma, an empty file and a bare word all fail in the parser,
    // before any shape is looked at.
    for (const char* text : {"{", R"({"phrases": {},})", "", "nope"}) {
        (void)testsupport::thrownBy<nlohmann::json::parse_error>([&] { (void)withAux(text); });
    }
}

TEST_F(LuxTtsG2pTest, HandMadeDataSetLoads) {
    const auto files = luxttstest::writeLuxTtsG2pFixture(dir_.path() / "data");
    EXPECT_EQ(files.lexicon.filename(), "luxtts_en_us_lexicon.tsv.zz");
    EXPECT_EQ(files.aux.filename(), "luxtts_en_us_g2p_aux.json");
    const auto g2p = luxttstest::loadLuxTtsG2pFixture(dir_.path() / "data");

    const auto text = luxttstest::luxTtsFixtureLexiconText();
    // Holds only while each line of the fixture text ends in LF, has a TAB and brings a new key. A
    // repeated spelling would make the entries fewer than the line breaks.
    EXPECT_EQ(g2p.entries().size(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (const char* word : {"cat", "dog", "the", "a", "read", "Read", "record", "will", "can", "example", "com",
                             "hello", "there", "Donald", "reader", "phone", "well", "known", "fact"}) {
        EXPECT_NE(g2p.lexiconRow(word), nullptr) << word;
    }
    EXPECT_EQ(g2p.lexiconRow("Read")->mid, "ɹˈɛd");
    EXPECT_EQ(g2p.lexiconRow("the")->vowel, "ði");
    EXPECT_EQ(g2p.letters().size(), 26u);
    for (char c = 'a'; c <= 'z'; ++c) EXPECT_TRUE(g2p.letters().contains(std::string(1, c))) << c;
    EXPECT_EQ(g2p.homographs().at("read").at("past"), "ɹˈɛd");
    EXPECT_EQ(g2p.maxPhraseLength(), 3);
    EXPECT_TRUE(g2p.phrases().at("of course").atEndOnly);
    EXPECT_TRUE(g2p.pauseWords().contains("because"));
    EXPECT_TRUE(g2p.allcapsWords().contains("nato"));
    EXPECT_FALSE(g2p.allcapsWords().contains("nasa"));

    // Every phoneme string speaks only the model's symbols, so nothing is dropped by the tokenizer.
    const auto& symbols = luxttstest::luxTtsTokenSymbols();
    // Turned into a set because it is asked once for each scalar of each phoneme string.
    const LuxTtsWordSet known(symbols.begin(), symbols.end());
    std::vector<std::string> phonemes;
    for (const auto& [word, row] : g2p.entries()) {
        phonemes.push_back(row.mid);
        // Pointers avoid copying the optionals. Below, the first star gives the optional and the
        // second its string.
        for (const auto* variant : {&row.final, &row.unstr, &row.vowel, &row.pause, &row.start, &row.rvar}) {
            if (*variant) phonemes.push_back(**variant);
        }
    }
    for (const auto& [letter, name] : g2p.letters()) phonemes.push_back(name);
    for (const auto& [word, readings] : g2p.homographs()) {
        for (const auto& [tag, reading] : readings) phonemes.push_back(reading);
    }
    for (const auto& [key, phrase] : g2p.phrases()) {
        for (const auto* variant : {&phrase.mid, &phrase.midcap, &phrase.final, &phrase.vowel, &phrase.start,
                                    &phrase.startcap, &phrase.rvar}) {
            if (*variant) phonemes.push_back(**variant);
        }
    }
    // Guards the loop that follows, which would pass without checking anything if nothing had been
    // collected.
    ASSERT_GT(phonemes.size(), 100u);
    for (const auto& text : phonemes) {
        EXPECT_FALSE(text.empty());
        // The strings are checked one Unicode scalar at a time, each turned back into UTF-8 to
        // match the table. A symbol of two bytes is thus one lookup, and a combining mark has to
        // be in the table by itself.
        for (const char32_t scalar : platform::text::scalars(text)) {
            EXPECT_TRUE(known.contains(platform::text::fromScalars(std::u32string(1, scalar)))) << text;
        }
    }
}

// These sets hold whole characters as UTF-8 strings, not bytes.
TEST(LuxTtsCharacterSets, HoldTheirCharacters) {
    // All 19 vowel symbols of "aeiouæɑɐɔəɛɜɪʊʌʉɒɚᵻ" (34 bytes).
    const std::vector<std::string> vowels = {"a", "e", "i", "o", "u", "æ", "ɑ", "ɐ", "ɔ", "ə",
                                             "ɛ", "ɜ", "ɪ", "ʊ", "ʌ", "ʉ", "ɒ", "ɚ", "ᵻ"};
    // The 34 bytes are five ASCII letters, thirteen symbols of two bytes and one of three: 5 + 26
    // + 3. Cutting the string by bytes would give other members.
    EXPECT_EQ(LuxTtsCharacterSets::phonemeVowels(), LuxTtsWordSet(vowels.begin(), vowels.end()));
    // The comparison above drops duplicates on both sides; the count proves that the list has
    // none.
    EXPECT_EQ(LuxTtsCharacterSets::phonemeVowels().size(), 19u);
    for (const auto& vowel : vowels) EXPECT_TRUE(LuxTtsCharacterSets::phonemeVowels().contains(vowel)) << vowel;
    // The length mark follows vowels but is not one.
    EXPECT_FALSE(LuxTtsCharacterSets::phonemeVowels().contains("ː"));
    EXPECT_EQ(LuxTtsCharacterSets::punctuationMarks(), (LuxTtsWordSet{".", "!", "?", ",", ";", ":"}));
    EXPECT_EQ(LuxTtsCharacterSets::stressMarks(), (LuxTtsWordSet{"\u02C8", "\u02CC"}));
    EXPECT_EQ(LuxTtsCharacterSets::voicelessConsonants(), (LuxTtsWordSet{"p", "t", "k", "f", "θ", "s", "ʃ"}));
    // Overlaps the voiceless set in "s" and "ʃ"; "z" and "ʒ" are in this one only.
    EXPECT_EQ(LuxTtsCharacterSets::sibilants(), (LuxTtsWordSet{"s", "z", "ʃ", "ʒ"}));
    // Built once: the same object every time.
    EXPECT_EQ(&LuxTtsCharacterSets::phonemeVowels(), &LuxTtsCharacterSets::phonemeVowels());
}

}  // namespace
}  // namespace coravox
