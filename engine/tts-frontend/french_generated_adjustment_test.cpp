#include "engine/tts-frontend/french_generated_adjustment.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace coravox {
namespace {

struct AdjustmentCase {
    std::string phonemes;
    std::string written;
    std::string expected;
};

void expectAdjusted(const std::vector<AdjustmentCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(FrenchPhonology::adjustGeneratedPhonemes(c.phonemes, c.written), c.expected)
            << c.phonemes << " / \"" << c.written << '"';
    }
}

TEST(FrenchGeneratedAdjustment, InventoryIsMappedToTheVoicesSymbols) {
    expectAdjusted({
        {"gato", "gâteau", "ɡato"},
        {"ɥit", "huit", "yit"},
        {"\u02BCaʁiko", "haricot", "aʁiko"},
        {"le\u203Fz", "les", "lez"},
    });
}

TEST(FrenchGeneratedAdjustment, ElidedPrefixesOnlyGetTheSpellingFreeRules) {
    // No written form: the b, first-schwa, double-consonant and circumflex rules stay out.
    expectAdjusted({
        {"pɥisk", "", "pyisk"},
        {"ʒysk", "", "ʒysk"},
        {"pti", "", "pti"},
        {"kot", "", "kot"},
        {"lɔʁsk", "", "lɔʁsk"},
    });
}

TEST(FrenchGeneratedAdjustment, SpelledBIsVoiced) {
    expectAdjusted({
        {"apsɑ̃", "absent", "absɑ̃"},
        {"optəniʁ", "obtenir", "obtəniʁ"},
        // Only the first devoiced p changes, and only when the spelling has b before t, s or c.
        {"apstɛpt", "abstempt", "abstɛpt"},
        {"apsɑ̃", "apsent", "apsɑ̃"},
    });
}

TEST(FrenchGeneratedAdjustment, SchwaAfterTheFirstConsonantIsRestored) {
    expectAdjusted({
        {"pti", "petit", "pəti"},
        {"sʁɛ", "serai", "sʁɛ"},   // second consonant ʁ starts a cluster
        {"pʁəmje", "premier", "pʁəmje"},  // second letter is not e
        {"dsy", "dessus", "dsy"},  // third letter s
        {"ʁtaʁ", "retard", "ʁətaʁ"},
        {"mlɔ̃", "melon", "mlɔ̃"},  // l starts a cluster
        {"ʃval", "cheval", "ʃval"},  // second letter h
        {"ptt", "pett", "ptt"},  // third and fourth letters equal
        {"zt", "zet", "zət"},  // three letters exactly
    });
}

TEST(FrenchGeneratedAdjustment, EBeforeADoubleConsonantOpens) {
    expectAdjusted({
        {"bel", "belle", "bɛl"},
        {"teʁ", "terre", "tɛʁ"},
        {"mes", "messe", "mɛs"},
        // Each written pair opens the first matching e of what the earlier pairs left.
        {"eletel", "ellettel", "ɛlɛtel"},
        {"bel", "bele", "bel"},
    });
}

TEST(FrenchGeneratedAdjustment, VowelsBeforeTheStressClose) {
    expectAdjusted({
        {"ʒɔli", "joli", "ʒoli"},
        {"kɔmɑ̃", "comment", "kɔmɑ̃"},  // written o with a double consonant
        {"pɔm", "pomme", "pɔm"},        // ɔ is the stressed vowel
        {"pɔʁte", "porter", "pɔʁte"},   // two consonants, the second not ʁ, l or j
        {"ɔbʁi", "obri", "obʁi"},       // two consonants ending in ʁ
        {"bɔ̃ʒuʁ", "bonjour", "bɔ̃ʒuʁ"},  // nasal vowel
        {"bœʁe", "beurré", "bøʁe"},
        {"nœv", "neuve", "nøv"},        // stressed œ before v
        {"œvʁ", "œuvre", "œvʁ"},        // the spelling has œ
        {"pœʁ", "peur", "pœʁ"},         // stressed œ before ʁ
        {"blœ", "bleu", "blœ"},         // last scalar, stressed
        {"œ̃", "un", "œ̃"},
        {"kœ", "", "kœ"},
    });
}

TEST(FrenchGeneratedAdjustment, SchwaBetweenTwoVowelConsonantPairsDrops) {
    expectAdjusted({
        {"samədi", "samedi", "samdi"},
        {"amənt", "ament", "amənt"},  // no vowel after the consonant that follows
        {"tamə", "tame", "tamə"},     // fewer than five scalars
    });
}

TEST(FrenchGeneratedAdjustment, PalatalNasalAndGlides) {
    expectAdjusted({
        {"aɲo", "agneau", "anjo"},
        {"taɲ", "tagne", "tanj"},
        {"liɲ", "ligne", "liɲ"},
        {"tʁijɔ̃f", "triomphe", "tʁiɔ̃f"},
        {"plije", "plier", "plie"},
        {"pije", "pied", "pije"},  // no cluster before the glide
    });
}

TEST(FrenchGeneratedAdjustment, CircumflexLengthensAStressedOOrY) {
    expectAdjusted({
        {"kot", "côte", "koːt"},
        {"flyt", "flûte", "flyːt"},
        {"kɔt", "côte", "kɔt"},      // stressed vowel is not o or y
        {"ʁoti", "rôti", "ʁoti"},    // a vowel follows the circumflex in the spelling
        {"kˈot", "côtes", "kˈoːt"},  // stress marks are looked past
    });
}

TEST(FrenchGeneratedAdjustment, IsPureAcrossThreads) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] {
            results[i] = FrenchPhonology::adjustGeneratedPhonemes("samədi", "samedi");
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "samdi");
}

}  // namespace
}  // namespace coravox
