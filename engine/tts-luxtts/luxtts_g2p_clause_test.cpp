/*
 * Checks how a clause of items becomes one phoneme string per unit, both through the whole clause
 * pass and through direct calls of the phrase, word and hyphen functions. The tests share two
 * converters that are built once: one from the small lexicon and tables below, where each variant
 * is recognisable by its spelling, and one from the fixture's default data. Clause tests feed
 * items and flags and compare the readings, so grouping, context and variant choice are tested
 * together. The direct tests set the neighbour arguments by hand, which reaches combinations in
 * isolation and shows which rule comes first.
 */
#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tts-luxtts/luxtts_g2p.h"
#include "engine/tts-luxtts/testing/luxtts_g2p_fixture.h"
#include "platform/compression/raw_deflate.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using Item = LuxTtsG2p::Item;

// Rows whose variants tell apart which rule chose them: pause readings end in "ʔ", finals carry
// the primary stress and mids carry none, so a later unit's stress comes only from what a test
// puts there. Columns: spelling, mid, final, unstr, vowel, pause, start, rvar.
constexpr const char* luxTtsClauseLexicon =
    "cat\tkæt\tkˈæt\t\t\tkætʔ\n"
    "dog\tdɔɡ\tdˈɔɡ\t\t\tdɔɡʔ\n"
    "egg\tɛɡ\n"
    "tin\ttɪn\n"
    "rain\tɹeɪn\tɹˈeɪn\n"
    "so\tsoʊ\t\t\t\t\tsˌoʊ\n"
    "far\tfɑː\tfˈɑː\t\tfɑːɹ\t\t\tfɚ\n"
    "at\tæt\tˈæt\tət\tæɾ\tætʔ\n"
    "per\tpɜː\tpˈɜː\tpəː\tpɜːɹ\n"
    "fur\tfɜː\tfˈɜː\tfɚ\tfɜːɹ\n"
    "but\tbʌt\tbˈʌt\tbəd\tbʌɾ\n"
    "the\tðə\tðˈiː\tðə\tði\n"
    "and\tænd\tˈænd\tənd\t\tændʔ\n"
    "read\tɹiːd\n"
    "reads\tɹiːdz\n"
    "record\tɹɛkɚd\n"
    "nasa\tnˈæsə\n"
    "nato\tnˈeɪtoʊ\n"
    "a\tɐ\tˈeɪ\n"
    "o'neil\toʊnˈiːl\n"
    "well\twɛl\twˈɛl\n"
    "known\tnoʊn\tnˈoʊn\n"
    "well-known\twɛlnoʊn\twˈɛlnˈoʊn\t\t\t\twˌɛlnoʊn\n"
    "as\tæz\tˈæz\n"
    "good\tɡʊd\n"
    "morning\tmɔːɹnɪŋ\n"
    "thank\tθæŋk\n"
    "you\tjuː\n"
    "last\tlæst\n";

// The fixture's letter names with tables of this file's own.
std::string luxTtsClauseAux() {
    // Assigning a key below replaces that whole table, so none of the fixture's phrases,
    // homographs or flag sets remain, while the letter names needed for spelling stay.
    nlohmann::json aux = nlohmann::json::parse(luxttstest::luxTtsFixtureAuxJson());
    // Each entry has just the readings that one matching rule needs: "good morning" fits only a
    // start, "at last" only an end. "As well" is the beginning of "as well as" to test the longest
    // match, and "so did" contains a past word.
    aux["phrases"] = {
        {"as well", {{"mid", "æzwɛl"}}},
        {"as well as", {{"mid", "æzwɛlæz"}}},
        {"good morning", {{"start", "ɡʊdmɔːɹnɪŋ"}}},
        {"thank you", {{"startcap", "θæŋkjuː"}, {"flags", {"$atend"}}}},
        {"at last", {{"final", "ætlæst"}}},
        {"of course", {{"mid", "əvkɔːɹs"}, {"flags", {"$atend"}}}},
        {"so did", {{"mid", "soʊdɪd"}}},
    };
    // The three readings of "read" differ from each other and from the lexicon's "ɹiːd", so a
    // result shows the tag that was in force. "Record" has only a verb reading, to test a tag that
    // finds nothing.
    aux["homographs"] = {
        {"read", {{"verb", "ɹˈiːd"}, {"past", "ɹˈɛd"}, {"noun", "ɹˌiːd"}}},
        {"reads", {{"verb", "ɹˈiːdz"}}},
        {"record", {{"verb", "ɹᵻkˈɔːɹd"}}},
    };
    // Only base forms are listed, so a contraction has an effect only if it is reduced first. "i"
    // is included although the lower-case pronoun must do nothing; without it that exclusion could
    // not be seen.
    aux["flag_sets"] = {
        {"verbf", {"will", "can", "shall", "do", "i"}},
        {"verbsf", {"she"}},
        {"nounf", {"the"}},
        {"pastf", {"have", "did", "is"}},
        {"verbextend", {"not"}},
        {"pause", {"and"}},
        {"allcaps", {"nato"}},
    };
    return aux.dump();
}

std::vector<Item> luxTtsClauseWords(std::initializer_list<const char*> words) {
    std::vector<Item> items;
    for (const char* word : words) items.push_back(Item::word(word));
    return items;
}

// Both converters are built on first use and live until the program ends. They are handed out as
// const, so the order of the tests does not matter.
class LuxTtsClauseTest : public ::testing::Test {
protected:
    static const LuxTtsG2p& g2p() {
        static const luxttstest::LuxTtsLoadedG2p data(luxTtsClauseLexicon, luxTtsClauseAux());
        return data.g2p();
    }
    // The fixture's default tables, used for words that this file's own lexicon lacks, such as
    // "live" and "york".
    static const LuxTtsG2p& fixture() {
        static const luxttstest::LuxTtsLoadedG2p data;
        return data.g2p();
    }

    static std::vector<std::string> clause(const LuxTtsG2p& g2p, const std::vector<Item>& items,
                                           std::vector<bool> flags = {}) {
        // Fills missing flags with false, so a case can leave its flags empty when nothing follows
        // a quotation mark or bracket.
        flags.resize(items.size(), false);
        return g2p.pronounceClause(items, flags);
    }
};

// One expected string stands for one unit, not one item: fewer strings than items means that a
// phrase was matched.
struct LuxTtsClauseCase {
    std::vector<Item> items;
    std::vector<bool> flags;
    std::vector<std::string> expected;
};

// The result steers the linking rules of the unit before it, so it must skip all leading marks and
// must not split a cluster.
TEST(LuxTtsFirstPhonemeTest, SkipsStressMarksAndKeepsClustersWhole) {
    struct Case {
        std::string phonemes;
        std::optional<std::string> first;
    };
    // "ˌˈɛks" has two marks to skip. The "ɹ" with U+0329 must come back with its combining mark,
    // and a space is an ordinary first character.
    const std::vector<Case> cases{
        {"ˈaɪ", "a"},
        {"ˌˈɛks", "ɛ"},
        {"kˈæt", "k"},
        {"ˈɹ\u0329ɪ", "ɹ\u0329"},
        {" æ", " "},
        {"ˈˌ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuxTtsG2p::firstPhoneme(c.phonemes), c.first) << c.phonemes;
    }
}

// A lone word is first and last at once, and the end rule is tested before the start rule. It also
// has no word before it that could give it a tag.
TEST_F(LuxTtsClauseTest, AOneWordClauseReadsAtTheEndWithoutStartOrTag) {
    const std::vector<LuxTtsClauseCase> cases{
        // The fixture's "well" has a start reading "wɛl" and no final.
        {luxTtsClauseWords({"well"}), {}, {"wˈɛl"}},
        {luxTtsClauseWords({"well", "cat"}), {}, {"wɛl", "kˈæt"}},
        {luxTtsClauseWords({"there"}), {}, {"ðˈɛɹ"}},
        {luxTtsClauseWords({"read"}), {}, {"ɹˈiːd"}},
        {luxTtsClauseWords({"Read"}), {}, {"ɹˈɛd"}},
        {luxTtsClauseWords({"new", "york"}), {}, {"nˌuː jˈɔːɹk"}},
        {luxTtsClauseWords({"New", "York"}), {}, {"nˈuː jˈɔːɹk"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clause(fixture(), c.items, c.flags), c.expected) << c.items.front().text;
    }
    // "So" has a start reading but no final. Alone it falls back to mid "soʊ"; with "egg" after it
    // the end rule no longer applies and "sˌoʊ" is chosen.
    EXPECT_EQ(clause(g2p(), luxTtsClauseWords({"so"})), std::vector<std::string>{"soʊ"});
    EXPECT_EQ(clause(g2p(), luxTtsClauseWords({"so", "egg"})), (std::vector<std::string>{"sˌoʊ", "ɛɡ"}));
    EXPECT_EQ(clause(g2p(), luxTtsClauseWords({"read"})), std::vector<std::string>{"ɹiːd"});
    // With no items there are no units, so all three passes do nothing.
    EXPECT_TRUE(g2p().pronounceClause({}, {}).empty());
}

// Putting "have" first makes the middle word's effect visible: a plain word leaves "read" in the
// past, a verb word changes it.
TEST_F(LuxTtsClauseTest, TheCapitalPronounTakesPartInTheContextRulesAndWontActsAsWill) {
    // Only the last reading is compared; the units before it are there to set up the context.
    struct Case {
        std::vector<Item> items;
        std::string last;
    };
    // "have" makes the next two words read in the past; "i" and "you" make the next one a verb.
    const std::vector<Case> cases{
        {luxTtsClauseWords({"have", "read"}), "ɹˈɛd"},
        {luxTtsClauseWords({"have", "i", "read"}), "ɹˈɛd"},
        {luxTtsClauseWords({"have", "I", "read"}), "ɹˈiːd"},
        {luxTtsClauseWords({"have", "won't", "read"}), "ɹˈiːd"},
        {luxTtsClauseWords({"have", "won\u2019t", "read"}), "ɹˈiːd"},
        {luxTtsClauseWords({"have", "wont", "read"}), "ɹˈɛd"},
        {luxTtsClauseWords({"the", "live"}), "lˈaɪv"},
        {luxTtsClauseWords({"the", "you", "live"}), "lˈɪv"},
    };
    // After "have" the past count is 2. "i" and "wont" only use up one, so "read" is still past,
    // while "I" and "won't" start a verb count that is looked at first.
    for (const Case& c : cases) {
        EXPECT_EQ(clause(fixture(), c.items).back(), c.last) << c.items[1].text;
    }
}

// The word before "read" is the only thing that changes in most cases, so the reading of "read"
// tells which set the contraction was looked up in.
TEST_F(LuxTtsClauseTest, ContractionsActAsTheirBaseForms) {
    struct Case {
        std::vector<Item> items;
        std::string last;
    };
    // verb "ɹˈiːd", past "ɹˈɛd", noun "ɹˌiːd"; the lexicon's "ɹiːd" means no tag.
    const std::vector<Case> cases{
        {luxTtsClauseWords({"the", "read"}), "ɹˌiːd"},
        {luxTtsClauseWords({"I", "read"}), "ɹˈiːd"},
        {luxTtsClauseWords({"i", "read"}), "ɹiːd"},
        {luxTtsClauseWords({"won't", "read"}), "ɹˈiːd"},
        {luxTtsClauseWords({"wont", "read"}), "ɹiːd"},
        {luxTtsClauseWords({"can't", "read"}), "ɹˈiːd"},
        {luxTtsClauseWords({"shan't", "read"}), "ɹˈiːd"},
        {luxTtsClauseWords({"don't", "read"}), "ɹˈiːd"},
        {luxTtsClauseWords({"didn't", "read"}), "ɹˈɛd"},
        {luxTtsClauseWords({"DIDN'T", "read"}), "ɹˈɛd"},
        {luxTtsClauseWords({"she's", "read"}), "ɹˈɛd"},
        {luxTtsClauseWords({"she\u2019s", "read"}), "ɹˈɛd"},
        {luxTtsClauseWords({"she", "read"}), "ɹiːd"},
        {luxTtsClauseWords({"she", "reads"}), "ɹˈiːdz"},
        {luxTtsClauseWords({"we'll", "read"}), "ɹˈiːd"},
        {luxTtsClauseWords({"we've", "read"}), "ɹˈɛd"},
        {luxTtsClauseWords({"the", "not", "read"}), "ɹˌiːd"},
        {luxTtsClauseWords({"the", "cat", "read"}), "ɹiːd"},
        // The words of a phrase act on the context too.
        {luxTtsClauseWords({"so", "did", "read"}), "ɹˈɛd"},
    };
    // In "the cat read" the noun count is 1 after "the" and 0 after "cat", so "read" has no tag
    // left. "Not" keeps the count, so in "the not read" the noun reading arrives.
    for (const Case& c : cases) {
        const auto results = clause(g2p(), c.items);
        EXPECT_EQ(results.back(), c.last) << c.items.front().text << " " << c.items[1].text;
    }
    // Two results for three words show that "so did" was taken as a phrase, so the past reading
    // above came from a word inside one.
    EXPECT_EQ(clause(g2p(), luxTtsClauseWords({"so", "did", "read"})).size(), 2U);
}

// The count is 3 when "have" is met and 2 after it. The first "read" leaves 1 and the second 0, so
// the third one gets the lexicon reading.
TEST_F(LuxTtsClauseTest, APastWordReachesTheNextTwoWords) {
    // This pair is not in the lexicon as a compound, and neither it nor the literal may use up a
    // step of the past count.
    const Item compound = Item::hyph({"egg", "tin"});
    const Item literal = Item::literal("ɛks");
    const std::vector<LuxTtsClauseCase> cases{
        {luxTtsClauseWords({"have", "read", "read", "read"}), {}, {"", "ɹˈɛd", "ɹˈɛd", "ɹiːd"}},
        // A word that keeps the context does not use one up.
        {luxTtsClauseWords({"have", "not", "read", "read", "read"}), {}, {"", "", "ɹˈɛd", "ɹˈɛd", "ɹiːd"}},
        {luxTtsClauseWords({"have", "read", "not", "read", "read"}), {}, {"", "ɹˈɛd", "", "ɹˈɛd", "ɹiːd"}},
        // Hyphenated words and literals leave the counters alone.
        {{Item::word("have"), compound, Item::word("read"), Item::word("read"), Item::word("read")},
         {},
         {"", "", "ɹˈɛd", "ɹˈɛd", "ɹiːd"}},
        {{Item::word("have"), literal, Item::word("read"), Item::word("read"), Item::word("read")},
         {},
         {"", "ɛks", "ɹˈɛd", "ɹˈɛd", "ɹiːd"}},
        // Another reading word in between ends the past.
        {luxTtsClauseWords({"have", "will", "read"}), {}, {"", "", "ɹˈiːd"}},
        {luxTtsClauseWords({"have", "she", "read"}), {}, {"", "", "ɹiːd"}},
        {luxTtsClauseWords({"have", "the", "read"}), {}, {"", "", "ɹˌiːd"}},
        {luxTtsClauseWords({"have", "cat", "read"}), {}, {"", "kæt", "ɹˈɛd"}},
    };
    // An empty expected string marks a unit whose reading is not compared; it only keeps the
    // positions aligned.
    for (const auto& c : cases) {
        const auto results = clause(g2p(), c.items, c.flags);
        // The sizes must agree before the loop, because it indexes expected with the positions of
        // results.
        ASSERT_EQ(results.size(), c.expected.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (!c.expected[i].empty()) {
                EXPECT_EQ(results[i], c.expected[i]) << "unit " << i;
            }
        }
    }
    // A hyphenated word gets no tag even right after "the".
    EXPECT_EQ(clause(g2p(), {Item::word("the"), Item::hyph({"egg", "read"})}).back(), "ɛɡɹiːd");
}

// The number of strings matters as much as their text: "æz wˈɛl" is one phrase unit read word by
// word, while "æz" and "wɛl" as two strings mean that no phrase was matched.
TEST_F(LuxTtsClauseTest, MatchesPhrasesLongestFirstWhereTheyHaveAUsableReading) {
    const std::vector<LuxTtsClauseCase> cases{
        {luxTtsClauseWords({"as", "well", "as", "cat"}), {}, {"æzwɛlæz", "kˈæt"}},
        {luxTtsClauseWords({"As", "Well", "cat"}), {}, {"æzwɛl", "kˈæt"}},
        // At the clause end a phrase without a final reading is read word by word.
        {luxTtsClauseWords({"cat", "as", "well"}), {}, {"kæt", "æz wˈɛl"}},
        // A flag on a later word stops the longer match; on the first word it does not.
        {luxTtsClauseWords({"as", "well", "as", "cat"}), {false, false, true, false}, {"æzwɛl", "æz", "kˈæt"}},
        {luxTtsClauseWords({"as", "well", "cat"}), {false, true, false}, {"æz", "wɛl", "kˈæt"}},
        {luxTtsClauseWords({"cat", "as", "well", "as", "dog"}), {false, true, false, false, false},
         {"kætʔ", "æzwɛlæz", "dˈɔɡ"}},
        // Only a start reading: at the clause start only.
        {luxTtsClauseWords({"good", "morning", "cat"}), {}, {"ɡʊdmɔːɹnɪŋ", "kˈæt"}},
        {luxTtsClauseWords({"cat", "good", "morning"}), {}, {"kæt", "ɡʊd", "mɔːɹnɪŋ"}},
        // Only a start reading and "$atend": at the start, and only when it also ends the clause.
        {luxTtsClauseWords({"Thank", "you"}), {}, {"θæŋkjuː"}},
        {luxTtsClauseWords({"Thank", "you", "cat"}), {}, {"θæŋk", "juː", "kˈæt"}},
        // Only a final reading: only when the phrase reaches the clause end.
        {luxTtsClauseWords({"cat", "at", "last"}), {}, {"kæt", "ætlæst"}},
        {luxTtsClauseWords({"at", "last", "cat"}), {}, {"æt", "læst", "kˈæt"}},
        // "$atend" with a mid reading matches anywhere.
        {luxTtsClauseWords({"of", "course", "cat"}), {}, {"əvkɔːɹs", "kˈæt"}},
        // Phrases take word items only.
        {{Item::word("as"), Item::literal("wɛl"), Item::word("cat")}, {}, {"æz", "wɛl", "kˈæt"}},
    };
    // In the case with the flag on the first "as", the phrase still matches and "cat" before it
    // takes "kætʔ", because the flag also marks a pause there.
    for (const auto& c : cases) {
        EXPECT_EQ(clause(g2p(), c.items, c.flags), c.expected) << c.items.front().text << " " << c.items[1].text;
    }
}

// The mark is seen in two places: the word before "and" ends in "ʔ", and counting starts again
// from zero behind it.
TEST_F(LuxTtsClauseTest, APauseWordNeedsTwoItemsBeforeItAndTheWordBeforeUsesItsPauseReading) {
    const std::vector<LuxTtsClauseCase> cases{
        {luxTtsClauseWords({"tin", "dog", "and", "rain"}), {}, {"tɪn", "dɔɡʔ", "ænd", "ɹˈeɪn"}},
        {luxTtsClauseWords({"dog", "and", "rain"}), {}, {"dɔɡ", "ænd", "ɹˈeɪn"}},
        // Never on the clause's last item.
        {luxTtsClauseWords({"tin", "dog", "and"}), {}, {"tɪn", "dɔɡ", "ˈænd"}},
        // A flag restarts the count, and the word before a flagged word pauses too.
        {luxTtsClauseWords({"cat", "dog", "and", "rain"}), {false, true, false, false}, {"kætʔ", "dɔɡ", "ænd", "ɹˈeɪn"}},
        {luxTtsClauseWords({"cat", "tin", "dog", "and", "rain"}), {false, true, false, false, false},
         {"kætʔ", "tɪn", "dɔɡʔ", "ænd", "ɹˈeɪn"}},
        // A marked pause restarts the count as well.
        {luxTtsClauseWords({"tin", "dog", "and", "cat", "and", "rain"}), {}, {"tɪn", "dɔɡʔ", "ænd", "kæt", "ænd", "ɹˈeɪn"}},
        {luxTtsClauseWords({"tin", "dog", "and", "tin", "cat", "and", "rain"}), {},
         {"tɪn", "dɔɡʔ", "ænd", "tɪn", "kætʔ", "ænd", "ɹˈeɪn"}},
        // Literals and hyphenated words count as items.
        {{Item::literal("tɪn"), Item::word("dog"), Item::word("and"), Item::word("rain")}, {},
         {"tɪn", "dɔɡʔ", "ænd", "ɹˈeɪn"}},
        {{Item::hyph({"tin", "tin"}), Item::word("dog"), Item::word("and"), Item::word("rain")}, {},
         {"tɪntɪn", "dɔɡʔ", "ænd", "ɹˈeɪn"}},
        {{Item::word("tin"), Item::hyph({"tin", "dog"}), Item::word("and"), Item::word("rain")}, {},
         {"tɪn", "tɪndɔɡʔ", "ænd", "ɹˈeɪn"}},
    };
    // After a marked "and" the count is 0. One word later, as in "and cat and", it is 1 and the
    // second "and" gets no pause; with "tin cat" between them it is 2 and "cat" reads "kætʔ". A
    // flag on "dog" restarts the count in the same way.
    for (const auto& c : cases) {
        EXPECT_EQ(clause(g2p(), c.items, c.flags), c.expected) << c.items.size() << " items";
    }
}

// "Egg" and "tin" have no final reading and so carry no stress even at the end, which lets "at"
// stay weak before them. "Cat" and "rain" do bring a stress when they come last.
TEST_F(LuxTtsClauseTest, ChoosesVariantsFromTheFollowingUnit) {
    const std::vector<LuxTtsClauseCase> cases{
        // The weak form only while no later unit carries the primary stress.
        {luxTtsClauseWords({"at", "egg"}), {}, {"əɾ", "ɛɡ"}},
        {luxTtsClauseWords({"at", "egg", "cat"}), {}, {"æɾ", "ɛɡ", "kˈæt"}},
        {luxTtsClauseWords({"at", "tin"}), {}, {"ət", "tɪn"}},
        {luxTtsClauseWords({"at", "tin"}), {false, true}, {"ætʔ", "tɪn"}},
        {luxTtsClauseWords({"tin", "at"}), {}, {"tɪn", "ˈæt"}},
        {luxTtsClauseWords({"per", "egg"}), {}, {"pəːɹ", "ɛɡ"}},
        {luxTtsClauseWords({"fur", "egg"}), {}, {"fɚ", "ɛɡ"}},
        {luxTtsClauseWords({"but", "egg"}), {}, {"bəd", "ɛɡ"}},
        {luxTtsClauseWords({"the", "egg"}), {}, {"ðə", "ɛɡ"}},
        // The next unit's first phoneme, past its stress marks, literals included.
        {luxTtsClauseWords({"far", "rain"}), {}, {"fɚ", "ɹˈeɪn"}},
        {luxTtsClauseWords({"far", "egg"}), {}, {"fɑːɹ", "ɛɡ"}},
        {luxTtsClauseWords({"far", "tin"}), {}, {"fɑː", "tɪn"}},
        {{Item::word("far"), Item::literal("ˈɛks")}, {}, {"fɑːɹ", "ˈɛks"}},
        {{Item::word("at"), Item::literal("ɛks")}, {}, {"əɾ", "ɛks"}},
        {{Item::word("at"), Item::literal("ˈɛks")}, {}, {"æɾ", "ˈɛks"}},
        // Marks only: no next phoneme, yet a stress that follows.
        {{Item::word("at"), Item::literal("ˈ")}, {}, {"æt", "ˈ"}},
        {{Item::word("at"), Item::hyph({"egg", "tin"})}, {}, {"əɾ", "ɛɡtɪn"}},
    };
    // In "at egg cat" the stress lies two units away and still keeps "at" strong, while the vowel
    // of the direct neighbour "egg" gives it the tap: "æɾ". A flag on "tin" makes "at" take its
    // pause reading instead of the weak one.
    for (const auto& c : cases) {
        EXPECT_EQ(clause(g2p(), c.items, c.flags), c.expected) << c.items.front().text << " " << c.items[1].text;
    }
}

// Several cases satisfy more than one rule on purpose, and the expected string shows which of them
// is tested first.
TEST_F(LuxTtsClauseTest, PronounceWordTakesTheFirstRuleThatApplies) {
    // The fields from tag to stressFollows stand in the order of the function's parameters, with
    // the expected reading last.
    struct Case {
        std::string text;
        std::optional<std::string> tag;
        bool atEnd = false;
        bool atStart = false;
        std::optional<std::string> next;
        bool pauseFollows = false;
        bool stressFollows = false;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"cat", std::nullopt, true, true, std::nullopt, false, false, "kˈæt"},
        {"egg", std::nullopt, true, false, std::nullopt, false, false, "ɛɡ"},
        {"cat", std::nullopt, false, false, "ɛ", true, false, "kætʔ"},
        {"egg", std::nullopt, false, false, "ɛ", true, false, "ɛɡ"},
        {"far", std::nullopt, false, true, "ɹ", false, true, "fɚ"},
        {"far", std::nullopt, false, false, "ɑ", false, false, "fɑːɹ"},
        {"far", std::nullopt, false, false, "ɹ", true, false, "fɑː"},
        {"so", std::nullopt, false, true, "ɛ", false, false, "sˌoʊ"},
        {"so", std::nullopt, false, true, std::nullopt, true, false, "soʊ"},
        {"at", std::nullopt, false, false, "ɛ", false, false, "əɾ"},
        {"at", std::nullopt, false, false, "t", false, false, "ət"},
        {"at", std::nullopt, false, false, std::nullopt, false, false, "ət"},
        {"at", std::nullopt, false, false, "ɛ", false, true, "æɾ"},
        {"at", std::nullopt, false, false, "ɛ", true, false, "ætʔ"},
        {"at", std::nullopt, false, false, "ɛ", true, true, "ætʔ"},
        {"at", std::nullopt, true, false, "ɛ", false, false, "ˈæt"},
        {"per", std::nullopt, false, false, "ɪ", false, false, "pəːɹ"},
        {"per", std::nullopt, false, false, "t", false, false, "pəː"},
        {"fur", std::nullopt, false, false, "ɪ", false, false, "fɚ"},
        {"but", std::nullopt, false, false, "ɪ", false, false, "bəd"},
        {"the", std::nullopt, false, false, "ɪ", false, false, "ðə"},
        {"the", std::nullopt, false, false, "ɪ", false, true, "ði"},
        // Letters spelled unless the word is a known capitals word.
        {"NASA", std::nullopt, false, false, std::nullopt, false, false, "ˌɛnˌeɪˌɛsˈeɪ"},
        {"NATO", std::nullopt, false, false, std::nullopt, false, false, "nˈeɪtoʊ"},
        {"A", std::nullopt, false, false, std::nullopt, false, false, "ɐ"},
        {"A", std::nullopt, true, false, std::nullopt, false, false, "ˈeɪ"},
        {"O'NEIL", std::nullopt, false, false, std::nullopt, false, false, "oʊnˈiːl"},
        {"nasa", std::nullopt, false, false, std::nullopt, false, false, "nˈæsə"},
        // A homograph reading comes before the lexicon's, at the end too.
        {"read", "past", true, false, std::nullopt, false, false, "ɹˈɛd"},
        {"Read", "noun", false, false, std::nullopt, false, false, "ɹˌiːd"},
        {"record", "past", false, false, std::nullopt, false, false, "ɹɛkɚd"},
        {"record", "verb", false, false, std::nullopt, false, false, "ɹᵻkˈɔːɹd"},
    };
    // "At" with atEnd and a following "ɛ" must give its final, so the end outranks linking. "So"
    // at the start before a pause gives mid, because the pause rule returns mid when a word has no
    // pause reading. "NASA" is spelled out although "nasa" is in the lexicon, since only "nato" is
    // listed as a capitals word.
    for (const Case& c : cases) {
        EXPECT_EQ(g2p().pronounceWord(c.text, c.tag, c.atEnd, c.atStart, c.next, c.pauseFollows, c.stressFollows),
                  c.expected)
            << c.text << " next " << c.next.value_or("-");
    }
    // "Zork" has no lexicon row, so the position and neighbours have no influence on it. The next
    // check adds that, with these tables, the unknown word ends up spelled letter by letter.
    EXPECT_EQ(g2p().pronounceWord("zork", std::nullopt, false, false, std::nullopt, false, false),
              g2p().pronounceUnknown("zork"));
    EXPECT_EQ(g2p().pronounceWord("zork", std::nullopt, false, false, std::nullopt, false, false),
              g2p().spellLetters("zork"));
}

// The entries are built by hand and passed in directly, so the phrase table and its matching rules
// play no part here.
TEST_F(LuxTtsClauseTest, PronouncePhraseTakesTheFirstReadingThatFits) {
    // Every reading is present and holds its own field's name, so the returned text is the name of
    // the rule that was applied.
    LuxTtsG2p::PhraseEntry full;
    full.mid = "mid";
    full.midcap = "midcap";
    full.final = "final";
    full.vowel = "vowel";
    full.start = "start";
    full.startcap = "startcap";
    full.rvar = "rvar";
    // Fits only a capitalised phrase at the start. With a small first letter every rule misses and
    // the words are read one by one.
    LuxTtsG2p::PhraseEntry startcapOnly;
    startcapOnly.startcap = "startcap";
    // Has no reading for the clause end, which sends it to the word-by-word fallback there and
    // nowhere else.
    LuxTtsG2p::PhraseEntry midOnly;
    midOnly.mid = "mid";

    // The entry is only pointed to, so the three entries above must outlive the table of cases.
    struct Case {
        const LuxTtsG2p::PhraseEntry* entry;
        std::vector<std::string> words;
        bool atEnd = false;
        bool atStart = false;
        std::optional<std::string> next;
        bool pauseFollows = false;
        std::string expected;
    };
    const std::vector<Case> cases{
        {&full, {"as", "well"}, true, true, std::nullopt, false, "start"},
        {&full, {"As", "well"}, true, true, std::nullopt, false, "startcap"},
        {&full, {"Éas", "well"}, false, true, "ɹ", false, "startcap"},
        {&full, {"as", "well"}, true, false, "ɹ", false, "final"},
        {&full, {"as", "well"}, false, false, "ɹ", false, "rvar"},
        {&full, {"as", "well"}, false, false, "ɐ", false, "vowel"},
        {&full, {"as", "well"}, false, false, "ɐ", true, "mid"},
        {&full, {"As", "well"}, false, false, "ɐ", true, "midcap"},
        {&full, {"As", "well"}, false, false, std::nullopt, false, "midcap"},
        {&full, {"1as", "well"}, false, false, "k", false, "mid"},
        {&midOnly, {"as", "well"}, false, false, "ɹ", false, "mid"},
        // At the end without a final reading: word by word, the last word's final.
        {&midOnly, {"as", "well"}, true, false, std::nullopt, false, "æz wˈɛl"},
        {&midOnly, {"egg", "as"}, true, true, std::nullopt, false, "ɛɡ ˈæz"},
        {&startcapOnly, {"as", "well"}, false, true, std::nullopt, false, "æz wɛl"},
        {&startcapOnly, {"as", "well", "egg"}, true, true, std::nullopt, false, "æz wɛl ɛɡ"},
    };
    // With all readings present, start wins over final when the phrase fills the clause, and a
    // pause turns "vowel" into "mid" or "midcap". "Éas" shows that capitals outside ASCII count,
    // and "1as" that a digit does not.
    for (const Case& c : cases) {
        EXPECT_EQ(g2p().pronouncePhrase(*c.entry, c.words, c.atEnd, c.atStart, c.next, c.pauseFollows), c.expected)
            << c.words.front() << " expecting " << c.expected;
    }
    // In the fallback an unknown word goes to pronounceUnknown even in last place, where a known
    // word would take its final reading.
    EXPECT_EQ(g2p().pronouncePhrase(midOnly, {"as", "zork"}, true, false, std::nullopt, false),
              "æz " + g2p().pronounceUnknown("zork"));
}

// "Well-known" has a row of its own, with start and final readings. The other pairs have none and
// must be put together from their parts without a separator.
TEST_F(LuxTtsClauseTest, AHyphenatedWordFoundWholeUsesItsVariantsElseOnlyItsLastPartDoes) {
    struct Case {
        std::vector<std::string> parts;
        bool atEnd = false;
        bool atStart = false;
        std::optional<std::string> next;
        bool pauseFollows = false;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{"well", "known"}, true, true, std::nullopt, false, "wˈɛlnˈoʊn"},
        {{"well", "known"}, false, true, "k", false, "wˌɛlnoʊn"},
        {{"Well", "Known"}, false, false, "k", false, "wɛlnoʊn"},
        // Not found whole: the parts before the last read mid, the last one is not at the start.
        {{"cat", "dog"}, true, true, std::nullopt, false, "kætdˈɔɡ"},
        {{"cat", "dog"}, false, false, "k", true, "kætdɔɡʔ"},
        {{"cat", "dog", "egg"}, false, false, std::nullopt, false, "kætdɔɡɛɡ"},
        {{"cat", "so"}, false, true, "k", false, "kætsoʊ"},
        {{"so", "cat"}, false, true, "k", false, "soʊkæt"},
        {{"tin", "at"}, false, false, "ɛ", false, "tɪnəɾ"},
    };
    // "Cat-so" at the start gives "soʊ" and not "sˌoʊ", because the last part is never treated as
    // the opening word. "So-cat" also has "soʊ", since inner parts always read mid. In "tin-at"
    // the last part still takes the weak form with the tap, "əɾ".
    for (const Case& c : cases) {
        EXPECT_EQ(g2p().pronounceHyphenated(c.parts, std::nullopt, c.atEnd, c.atStart, c.next, c.pauseFollows, false),
                  c.expected)
            << c.parts.front() << "-" << c.parts.back();
    }
    // "At" is an inner part here and keeps "æt", although no stress follows and the word alone
    // would be weak.
    EXPECT_EQ(g2p().pronounceHyphenated({"at", "tin"}, std::nullopt, false, false, "ɛ", false, false), "ættɪn");
    // An unknown inner part does not change how the last part is read: "cat" still takes its final
    // reading at the clause end.
    EXPECT_EQ(g2p().pronounceHyphenated({"zork", "cat"}, std::nullopt, true, false, std::nullopt, false, false),
              g2p().pronounceUnknown("zork") + "kˈæt");
    // The same compound through the whole clause pass: last in the clause it takes its final
    // reading, and first, as checked next, its start reading. This shows that the pass hands the
    // edges on to hyphenated units.
    EXPECT_EQ(clause(g2p(), {Item::word("egg"), Item::hyph({"well", "known"})}),
              (std::vector<std::string>{"ɛɡ", "wˈɛlnˈoʊn"}));
    EXPECT_EQ(clause(g2p(), {Item::hyph({"well", "known"}), Item::word("egg")}),
              (std::vector<std::string>{"wˌɛlnoʊn", "ɛɡ"}));
}

}  // namespace
}  // namespace coravox
