/*
 * Checks the French front end from written text to phoneme string, together with the words it
 * sends to its fallback. A scripted fallback logs the requests, so a test can show both what was
 * answered and that known or cached words were not asked for. One group runs on a lexicon loaded
 * from a JSON cache file, the rest on small lexicons built in memory. The last test uses two
 * threads to show that a waiting fallback does not hold up other texts.
 */
#include "engine/tts-frontend/french_g2p.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/tts-frontend/kokoro_ane_lexicon.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using FrenchPhonology::LookupResult;

// Answers from a script and remembers every word it was asked, in order. A word scripted to fail
// throws on its first request and answers with its second script entry afterwards.
class ScriptedFallback {
public:
    // With failsOnce set, the first request throws and later ones return phonemes; std::nullopt
    // scripts a word that has no answer.
    struct Answer {
        std::optional<std::string> phonemes;
        bool failsOnce = false;
    };

    ScriptedFallback() = default;
    ScriptedFallback(std::initializer_list<std::pair<const std::string, Answer>> script)
        : script_(script) {}

    // The returned function keeps a pointer to this object, so the ScriptedFallback must outlive
    // the FrenchG2P that holds it. The tests declare it first for that reason: locals are
    // destroyed in reverse order.
    FrenchG2P::Fallback function() {
        return [this](const std::string& word) -> std::optional<std::string> {
            const std::lock_guard lock(mutex_);
            // The word is logged before the script is consulted, so requests that throw or find no
            // entry also show up in asked().
            asked_.push_back(word);
            auto it = script_.find(word);
            if (it == script_.end()) return std::nullopt;
            if (it->second.failsOnce) {
                // The flag is cleared before the throw; otherwise a retry of the same word would
                // fail again.
                it->second.failsOnce = false;
                throw std::runtime_error("fallback failed on " + word);
            }
            return it->second.phonemes;
        };
    }

    std::vector<std::string> asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Answer> script_;
    std::vector<std::string> asked_;
};

// Here "est" carries "ɛst", unlike the built-in "ɛ", so the output tells which of the two sources
// was used.
KokoroAneLexicon smallLexicon() {
    return KokoroAneLexicon({{"les", "le"}, {"amis", "ami"}, {"et", "e"}, {"dort", "dɔʁ"},
                             {"il", "il"}, {"est", "ɛst"}},
                            {}, {});
}

// Entries as espeak-ng -v fr transcribes them, with its stress marks taken out, in the shape of
// the Kokoro lexicon cache.
constexpr const char* kRealisticLexiconCache = R"({
  "lower": {
    "les": ["l", "e"], "amis": ["a", "m", "i"], "le": ["l", "ə"], "chat": ["ʃ", "a"],
    "dort": ["d", "ɔ", "ʁ"], "sur": ["s", "y", "ʁ"], "la": ["l", "a"],
    "table": ["t", "a", "b", "l"], "homme": ["ɔ", "m"], "enfants": ["ɑ̃", "f", "ɑ̃"],
    "ont": ["ɔ̃"], "mangé": ["m", "ɑ̃", "ʒ", "e"], "une": ["y", "n"], "pomme": ["p", "ɔ", "m"],
    "peut": ["p", "ø"], "être": ["ɛ", "t", "ʁ"], "il": ["i", "l"], "héros": ["e", "ʁ", "o"],
    "aujourd'hui": ["o", "ʒ", "u", "ʁ", "d", "y", "i"], "neuf": ["n", "œ", "f"],
    "ans": ["ɑ̃"], "trop": ["t", "ʁ", "o"], "aimable": ["ɛ", "m", "a", "b", "l"],
    "monde": ["m", "ɔ̃", "d"], "tout": ["t", "u"], "des": ["d", "e"], "ils": ["i", "l"],
    "nous": ["n", "u"], "avons": ["a", "v", "ɔ̃"], "deux": ["d", "ø"], "petits": ["p", "ə", "t", "i"],
    "chez": ["ʃ", "e"], "eux": ["ø"], "très": ["t", "ʁ", "ɛ"], "utile": ["y", "t", "i", "l"],
    "ami": ["a", "m", "i"], "vingt": ["v", "ɛ̃"], "et": ["e"], "gens": ["ʒ", "ɑ̃"],
    "aiment": ["ɛ", "m"], "temps": ["t", "ɑ̃"], "filles": ["f", "i", "j"], "heures": ["œ", "ʁ"],
    "beau": ["b", "o"], "faim": ["f", "ɛ̃"], "sans": ["s", "ɑ̃"], "doute": ["d", "u", "t"],
    "arrêt": ["a", "ʁ", "ɛ"]
  },
  "caseSensitive": {"Marie": ["m", "a", "ʁ", "i"]},
  "hAspire": ["héros", "haricot"]
})";

// Gives each test a lexicon that has gone through the file loader, so the JSON shape is exercised
// along with the rules. FrenchG2P takes its lexicon by value, which leaves lexicon_ usable after
// the object under test is built.
class FrenchG2PRealisticLexicon : public ::testing::Test {
protected:
    void SetUp() override {
        const auto file = dir_.path() / "fr_lexicon_cache.json";
        testsupport::writeFile(file, kRealisticLexiconCache);
        lexicon_ = KokoroAneLexicon::load(file);
    }

    testsupport::TempDir dir_;
    KokoroAneLexicon lexicon_;
};

// Covers one sentence or word per rule: fixed phrase, acronym, elided prefix, hyphen compound,
// liaison and h aspiré. In "puisqu'il" the prefix gives "pyisk", and "il", unstressed elsewhere,
// takes the primary stress because the text ends there.
TEST_F(FrenchG2PRealisticLexicon, SentencesFromTheLexicon) {
    ScriptedFallback fallback;
    FrenchG2P g2p(lexicon_, fallback.function());
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Les amis.", "lez amˈi."},
        {"SNCF", "ˌɛsˌɛnsˌeˈɛf"},
        {"Tout le monde", "tulmˈɔ̃d"},
        {"peut-être", "pˈøtˈɛtʁ"},
        {"Le chat dort sur la table.", "lə ʃˈa dˈɔʁ syʁ la tˈabl."},
        {"Les enfants ont mangé une pomme.", "lez ɑ̃fˈɑ̃ ˈɔ̃ mɑ̃ʒˈe yn pˈɔm."},
        {"L’homme", "lˈɔm"},
        {"Les héros.", "le eʁˈo."},  // h aspiré: no liaison
        {"Neuf ans", "nˈœv ˈɑ̃"},
        {"Trop aimable", "tʁˈop ɛmˈabl"},
        {"aujourd'hui", "oʒuʁdyˈi"},
        {"puisqu'il", "pyiskˈil"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(g2p.phonemize(text), expected) << text;
    }
    // Every word above is in the lexicon, built in, spelled out or part of a fixed phrase, so
    // nothing may reach the fallback.
    EXPECT_TRUE(fallback.asked().empty());
}

// Each pair of words alone, so that the first word is unstressed only where the table says.
TEST_F(FrenchG2PRealisticLexicon, LiaisonOnlyWhereFrenchMakesIt) {
    ScriptedFallback fallback;
    FrenchG2P g2p(lexicon_, fallback.function());
    const std::vector<std::pair<std::string, std::string>> required{
        {"les amis", "lez amˈi"},
        {"des enfants", "dez ɑ̃fˈɑ̃"},
        {"ils ont", "ilz ˈɔ̃"},
        {"nous avons", "nuz avˈɔ̃"},
        {"deux ans", "dˈøz ˈɑ̃"},
        {"six enfants", "sˈiz ɑ̃fˈɑ̃"},
        {"petits enfants", "pətˈiz ɑ̃fˈɑ̃"},
        {"chez eux", "ʃez ˈø"},
        {"sans eux", "sɑ̃z ˈø"},
        {"sans arrêt", "sɑ̃z aʁˈɛ"},
        {"très utile", "tʁɛz ytˈil"},
        {"peut-être", "pˈøtˈɛtʁ"},
        {"un ami", "œ̃n amˈi"},
        {"neuf ans", "nˈœv ˈɑ̃"},
        {"trop aimable", "tʁˈop ɛmˈabl"},
        {"vingt et un", "vˈɛ̃t e ˈœ̃"},
    };
    // In these pairs the second word begins with a vowel or an h aspiré, or, in "sans doute", with
    // a consonant. Plural nouns such as "enfants" are in no liaison list, and nothing but "vingt"
    // links into "et".
    const std::vector<std::pair<std::string, std::string>> forbidden{
        {"enfants ont", "ɑ̃fˈɑ̃ ˈɔ̃"},
        {"gens aiment", "ʒˈɑ̃ ˈɛm"},
        {"temps est", "tˈɑ̃ ˈɛ"},
        {"filles et", "fˈij ˈe"},
        {"heures et", "ˈœʁ ˈe"},
        {"les héros", "le eʁˈo"},
        {"sans doute", "sɑ̃ dˈut"},
        {"sans héros", "sɑ̃ eʁˈo"},
    };
    for (const auto& table : {required, forbidden}) {
        for (const auto& [text, expected] : table) EXPECT_EQ(g2p.phonemize(text), expected) << text;
    }
    // The sentences of the review, whole.
    EXPECT_EQ(g2p.phonemize("Les gens aiment."), "le ʒˈɑ̃ ˈɛm.");
    // "est" is unstressed here because a word follows it; as the last word of "temps est" above it
    // was stressed.
    EXPECT_EQ(g2p.phonemize("Le temps est beau."), "lə tˈɑ̃ ɛ bˈo.");
    EXPECT_EQ(g2p.phonemize("Les enfants ont faim."), "lez ɑ̃fˈɑ̃ ˈɔ̃ fˈɛ̃.");
    EXPECT_EQ(g2p.phonemize("Les filles et les amis."), "le fˈij e lez amˈi.");
    EXPECT_TRUE(fallback.asked().empty());
}

// When no word is missing, the two passes in FrenchG2P must give the same string as a single run
// of the rules with the plain lookup.
TEST_F(FrenchG2PRealisticLexicon, KnownTextGivesWhatOnePassOfTheRulesGives) {
    ScriptedFallback fallback;
    FrenchG2P g2p(lexicon_, fallback.function());
    const std::string text = "Les enfants dort, le chat mangé la pomme!";
    const auto& lexicon = lexicon_;
    const std::string onePass = FrenchPhonology::phonemize(
        text, lexicon, [&lexicon](const std::string& w) { return FrenchG2P::lookup(w, lexicon); });
    EXPECT_EQ(g2p.phonemize(text), onePass);
    // Guards against both sides being equal merely because they are empty.
    EXPECT_FALSE(onePass.empty());
    EXPECT_TRUE(fallback.asked().empty());
}

TEST(FrenchG2PLookup, BuiltinThenCaseSensitiveThenLower) {
    // "élysée" is in both maps with different phonemes, so the result shows that the
    // case-sensitive map is asked first.
    const KokoroAneLexicon lexicon({{"est", "ɛst"}, {"haricot", "aʁiko"}, {"élysée", "elize"}},
                                   {{"Marie", "maʁi"}, {"élysée", "elizˈe"}}, {"haricot"});
    EXPECT_EQ(FrenchG2P::lookup("est", lexicon), LookupResult::generated("ɛ"));
    EXPECT_EQ(FrenchG2P::lookup("pays", lexicon), LookupResult::generated("pɛi"));
    EXPECT_EQ(FrenchG2P::lookup("Marie", lexicon), LookupResult::lexiconEntry("maʁi", false));
    EXPECT_EQ(FrenchG2P::lookup("élysée", lexicon), LookupResult::lexiconEntry("elizˈe", false));
    EXPECT_EQ(FrenchG2P::lookup("Haricot", lexicon), LookupResult::lexiconEntry("aʁiko", true));
    // The case-sensitive map needs the exact spelling and the lower-case map has no "marie", so
    // the capitalised entry does not answer for it.
    EXPECT_EQ(FrenchG2P::lookup("marie", lexicon), std::nullopt);
    // The built-in table has lower-case keys, so "Est" passes it by and gets the lexicon's "ɛst".
    EXPECT_EQ(FrenchG2P::lookup("Est", lexicon), LookupResult::lexiconEntry("ɛst", false));
    EXPECT_EQ(FrenchPhonology::builtinPronunciations().size(), 18u);
}

TEST(FrenchG2P, BuiltinPronunciationWinsOverTheLexicon) {
    ScriptedFallback fallback;
    FrenchG2P g2p(smallLexicon(), fallback.function());
    EXPECT_EQ(g2p.phonemize("est"), "ˈɛ");
    EXPECT_EQ(g2p.phonemize("Il est."), "il ˈɛ.");
    EXPECT_TRUE(fallback.asked().empty());
}

TEST(FrenchG2P, MissingWordIsAskedOncePerTextAndThenCached) {
    ScriptedFallback fallback({{"bonjour", {"bɔ̃ʒuʁ"}}});
    FrenchG2P g2p(smallLexicon(), fallback.function());
    // Words are lower-cased before lookup, so "Bonjour" and "bonjour" share one request and one
    // cache entry.
    EXPECT_EQ(g2p.phonemize("Bonjour, bonjour et bonjour."), "bɔ̃ʒˈuʁ, bɔ̃ʒˈuʁ e bɔ̃ʒˈuʁ.");
    EXPECT_EQ(fallback.asked(), std::vector<std::string>{"bonjour"});
    EXPECT_EQ(g2p.phonemize("Bonjour les amis."), "bɔ̃ʒˈuʁ lez amˈi.");
    EXPECT_EQ(fallback.asked(), std::vector<std::string>{"bonjour"});
}

TEST(FrenchG2P, FallbackAnswersAreAdjustedLikeGeneratedPhonemes) {
    ScriptedFallback fallback({{"petit", {"pti"}}, {"agneau", {"aɲo"}},
                               {"samedi", {"samədi"}}});
    FrenchG2P g2p(smallLexicon(), fallback.function());
    // "pti" regains its schwa as "pəti", and "petit" then links with a t before the vowel of
    // "agneau", whose "ɲ" has become "nj".
    EXPECT_EQ(g2p.phonemize("petit agneau"), "pətˈit anjˈo");
    EXPECT_EQ(g2p.phonemize("samedi"), "samdˈi");
    EXPECT_EQ(fallback.asked(), (std::vector<std::string>{"petit", "agneau", "samedi"}));
}

TEST(FrenchG2P, WordTheFallbackCouldNotAnswerStaysSilent) {
    ScriptedFallback fallback({{"zorglub", {std::nullopt}}});
    FrenchG2P g2p(smallLexicon(), fallback.function());
    // The silent word leaves neither phonemes nor a leading space. In the next text it sits
    // between two words, and just one space remains.
    EXPECT_EQ(g2p.phonemize("Zorglub dort."), "dˈɔʁ.");
    EXPECT_EQ(g2p.phonemize("Les amis zorglub dort."), "lez amˈi dˈɔʁ.");
    // One request for two texts shows that a missing answer is cached too.
    EXPECT_EQ(fallback.asked(), std::vector<std::string>{"zorglub"});
}

TEST(FrenchG2P, WordsWithApostrophesOrHyphensAreAskedForByPieces) {
    ScriptedFallback fallback({{"aujourd", {"oʒuʁd"}}, {"hui", {"ɥi"}},
                               {"peut", {"pø"}}, {"être", {"ɛtʁ"}}});
    // With an empty lexicon the whole words are missing as well, but they contain a mark that is
    // not a letter, so just their pieces are asked for.
    FrenchG2P g2p(KokoroAneLexicon(), fallback.function());
    EXPECT_EQ(g2p.phonemize("aujourd'hui"), "oʒuʁdyˈi");
    EXPECT_EQ(g2p.phonemize("peut-être"), "pˈøtˈɛtʁ");
    EXPECT_EQ(fallback.asked(), (std::vector<std::string>{"aujourd", "hui", "peut", "être"}));
}

TEST(FrenchG2P, FallbackErrorAbortsAndKeepsEarlierAnswers) {
    ScriptedFallback fallback({{"alpha", {"alfa"}}, {"bravo", {"bʁavo", true}}});
    FrenchG2P g2p(smallLexicon(), fallback.function());
    EXPECT_THROW(g2p.phonemize("alpha bravo"), std::runtime_error);
    EXPECT_EQ(g2p.phonemize("alpha"), "alfˈa");
    EXPECT_EQ(fallback.asked(), (std::vector<std::string>{"alpha", "bravo"}));
    EXPECT_EQ(g2p.phonemize("alpha bravo"), "alfˈa bʁavˈo");
    // "alpha" is not asked for again because its answer was cached before "bravo" threw; "bravo"
    // is, because a failed request leaves no entry.
    EXPECT_EQ(fallback.asked(), (std::vector<std::string>{"alpha", "bravo", "bravo"}));
}

// The worker waits inside the fallback while the main thread phonemizes a text of known words. If
// the lock were held during the fallback, the main thread would block until the ten-second wait
// ran out, and otherFinishedFirst would be false instead of the test hanging.
TEST(FrenchG2P, OtherTextsGoOnWhileTheFallbackIsBusy) {
    std::promise<void> entered;
    std::promise<void> otherDone;
    auto otherDoneFuture = otherDone.get_future().share();
    bool otherFinishedFirst = false;
    FrenchG2P g2p(smallLexicon(), [&](const std::string&) -> std::optional<std::string> {
        // A promise can be set once, so this fallback must be called a single time; "monde" is the
        // one missing word in the test.
        entered.set_value();
        otherFinishedFirst =
            otherDoneFuture.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return "mɔ̃d";
    });
    std::string slow;
    std::thread worker([&] { slow = g2p.phonemize("monde"); });
    // Makes sure the worker is already inside the fallback before the second text starts.
    entered.get_future().wait();
    EXPECT_EQ(g2p.phonemize("Les amis."), "lez amˈi.");
    otherDone.set_value();
    // The join must come before otherFinishedFirst and slow are read, since the worker writes both
    // without a lock.
    worker.join();
    EXPECT_TRUE(otherFinishedFirst);
    EXPECT_EQ(slow, "mˈɔ̃d");
}

}  // namespace
}  // namespace coravox
