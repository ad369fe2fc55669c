#include "core/text/learning_classifier.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace velmar {

// Readable failures: a candidate prints as its title.
void PrintTo(const LearningCandidate& candidate, std::ostream* out) { *out << "‹" << candidate.title() << "›"; }

namespace {

using TimeStyle = NormalizationOptions::TimeStyle;
using DateStyle = NormalizationOptions::DateStyle;
using C = LearningCandidate;

struct Case {
    std::string original;
    std::string edited;
    std::vector<LearningCandidate> candidates;
    double rewriteRatio = 0;
    std::int64_t addedParagraphs = 0;
};

void expectClassified(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const LearningResult result = LearningClassifier::classify(c.original, c.edited);
        const std::string label = "‹" + c.original + "› → ‹" + c.edited + "›";
        EXPECT_EQ(result.candidates, c.candidates) << label;
        EXPECT_DOUBLE_EQ(result.rewriteRatio, c.rewriteRatio) << label;
        EXPECT_EQ(result.addedParagraphs, c.addedParagraphs) << label;
    }
}

TEST(LearningClassifier, RealisticCzechEdits) {
    expectClassified({
        {"Ahoj, jak se máš?", "Ahoj, jak se máš?", {}, 0},
        {"přijď v 9:30 na mítink", "přijď v 9.30 na meeting",
         {C::timeStyle(TimeStyle::dot), C::term("meeting", "mítink")}, 0},
        {"no mítink", "meeting", {C::filler("no"), C::term("meeting", "mítink")}, 0},
        {"v praze", "v Praze", {C::term("Praze", "praze")}, 0},
        {"jedu do nového jičína", "jedu do Nového Jičína", {C::term("Nového Jičína", "nového jičína")}, 0},
        {"to je dobrý", "to je dobrá", {}, 1.0 / 3},
        {"dnes je hezky", "zítra bude pršet", {}, 1.0},
        {"mítink a pak zase mítink", "meeting a pak zase meeting", {C::term("meeting", "mítink")}, 0},
        // A capitalised name stays one term; the word after it is paired on
        // its own and fails the ending guard.
        {"řekl jan novák dobrý den", "řekl Jan Novák dobrej den", {C::term("Jan Novák", "jan novák")}, 1.0 / 5},
        // Only the first word is a term; ‹11› has no letter.
        {"mám windows jedenáct", "mám Windows 11", {C::term("Windows", "windows")}, 1.0 / 3},
        {"pošli to na ajfoun", "pošli to na iPhone", {C::term("iPhone", "ajfoun")}, 0},
        {"nasaď to do kuber netis", "nasaď to do Kubernetes", {C::term("Kubernetes", "kuber netis")}, 0},
        // Three words against one capitalised word far away: a rewrite.
        {"píšu v cé plus plus", "píšu v C++", {}, 3.0 / 5},
        {"pošli mi to", "pošli to prosím", {}, 2.0 / 3},
    });
}

TEST(LearningClassifier, TimeAndDateStyles) {
    expectClassified({
        {"sejdeme se v 9:30", "sejdeme se v 9.30", {C::timeStyle(TimeStyle::dot)}, 0},
        {"v 9:30", "v 09:30", {C::timeStyle(TimeStyle::padded)}, 0},
        {"v 09:30", "v 9:30", {C::timeStyle(TimeStyle::colon)}, 0},
        {"v 09:30", "v 9.30", {C::timeStyle(TimeStyle::dot)}, 0},   // hours compare as numbers
        {"v 9.30", "v 10:30", {}, 0.5},                              // another hour: rejected
        {"v 9:30", "v 9:45", {}, 0.5},                               // other minutes: rejected
        {"v 9:30 nebo v 10:30", "v 9.30 nebo v 10.30", {C::timeStyle(TimeStyle::dot)}, 0},
        // The period of a sentence end stays on the token, so it is no time.
        {"začneme v 9:30.", "začneme v 9.30.", {}, 1.0 / 3},
        {"přijď 16. 10.", "přijď 16.10.", {C::dateStyle(DateStyle::compact)}, 0},
        {"přijď 16. října", "přijď 16. 10.", {C::dateStyle(DateStyle::spaced)}, 0},
        {"přijď 16. 10.", "přijď 16. 11.", {C::dateStyle(DateStyle::spaced)}, 0},  // only the day counts
        {"přijď 16.10.", "přijď 16. října", {C::dateStyle(DateStyle::monthWord)}, 0},
        {"přijď 16. 10.", "přijď 17. 10.", {}, 0.5},
        // With a year the date is no style lesson, and its folded keys are
        // equal, so it is a term.
        {"16. 10. 2026", "16.10.2026", {C::term("16.10.2026", "16. 10. 2026")}, 0},
    });
}

TEST(LearningClassifier, FillerDeletions) {
    expectClassified({
        {"no tak jo pošli to", "tak pošli to", {C::filler("no"), C::filler("jo")}, 0},
        {"no prostě pošli to", "pošli to", {C::filler("no"), C::filler("prostě")}, 0},
        {"no a pošli to", "pošli to", {}, 0.5},
        {"To je všechno no.", "To je všechno.", {C::filler("no")}, 0.25},
        // The capital moved to the new first word is a case change, so a term.
        {"No, tak jo, uděláme to.", "Tak uděláme to.", {C::filler("no"), C::term("Tak", "tak"), C::filler("jo")}, 0},
        {"no tak no jo", "tak jo", {C::filler("no")}, 0},
        // The two-word entry never matches: ‹v› is no filler.
        {"to je v podstatě hotové", "to je hotové", {}, 0.4},
        {"to je podstatě hotové", "to je hotové", {C::filler("podstatě")}, 0},
        // Fillers split off both ends of a longer replaced stretch, in text order.
        {"pošli to hele mítink teda", "pošli to meeting",
         {C::filler("hele"), C::term("meeting", "mítink"), C::filler("teda")}, 0},
        {"pošli to hele jako mítink", "pošli to meeting",
         {C::filler("hele"), C::filler("jako"), C::term("meeting", "mítink")}, 0},
    });
}

TEST(LearningClassifier, TermRulesInOrder) {
    const std::string a80(80, 'a');
    const std::string a120(120, 'a');
    const std::string a30(30, 'a');
    expectClassified({
        // Ending guard before the key comparison, even with equal keys.
        {"dobry", "dobrý", {}, 1.0},
        {"pristi", "příští", {C::term("příští", "pristi")}, 0},
        {"dobrý", "Dobrá", {C::term("Dobrá", "dobrý")}, 0},        // an uppercase letter lifts the guard
        {"a e-mail", "a email", {C::term("email", "e-mail")}, 0}, // same key: spacing and hyphens
        // Word and length limits.
        {"ahoj kuba dnes jdu", "Ahoj Kuba Dnes Jdu", {C::term("Ahoj Kuba Dnes Jdu", "ahoj kuba dnes jdu")}, 0},
        {"ahoj kuba dnes jdu ven", "Ahoj Kuba Dnes Jdu Ven", {}, 1.0},
        {"x", "Y" + a80.substr(1), {C::term("Y" + a80.substr(1), "x")}, 0},
        {"x", "Y" + a80, {}, 1.0},
        {a120, "Xyz", {C::term("Xyz", a120)}, 0},
        {a120 + "a", "Xyz", {}, 1.0},
        // The edited side needs a letter.
        {"verze jedna", "verze 1.0", {}, 0.5},
        // Uppercase or a digit: near enough, or word for word.
        {"gépété čtyři", "GPT-4", {}, 1.0},
        {"kubernetis", "Kubernetes", {C::term("Kubernetes", "kubernetis")}, 0},
        // Lower case only: an English word written the Czech way, nothing else.
        {"jsem tady", "jsme tady", {}, 0.5},
        {"send mail", "send email", {}, 0.5},
        {"je to dneska", "je to dnešek", {}, 1.0 / 3},
        {"mítink", a30, {C::term(a30, "mítink")}, 0},
        {"mítink", a30 + "a", {}, 1.0},
        {"mítink plánu", "meeting", {}, 1.0},  // word counts differ
        // Surrounding punctuation is trimmed from a term.
        {"Máme mítink.", "Máme meeting.", {C::term("meeting", "mítink")}, 0},
        {"rock’n’roll’", "Rock’n’Roll", {C::term("Rock’n’Roll", "rock’n’roll")}, 0},
        {"konec", "konec.", {}, 1.0},
    });
}

TEST(LearningClassifier, RatioAndParagraphs) {
    expectClassified({
        {"Ahoj", "Ahoj\n\nDíky", {}, 1.0, 1},
        {"Ahoj", "Ahoj\n\n\n\nDíky", {}, 1.0, 2},  // empty pieces count
        {"Ahoj\n\nDíky", "Ahoj Díky", {}, 0, 0},     // never negative
        {"", "ahoj", {}, 1.0},
        {"", "", {}, 0},
        {"a", "b c d e", {}, 1.0},                   // capped at 1
    });
}

TEST(LearningClassifier, Titles) {
    struct TitleCase {
        LearningCandidate candidate;
        std::string title;
    };
    const TitleCase cases[] = {
        {C::term("Praze", "praze"), "Praze ← praze"},
        {C::term("meeting", "mítink"), "meeting ← mítink"},
        {C::filler("no"), "výplňové: no"},
        {C::timeStyle(TimeStyle::colon), "čas: 9:30"},
        {C::timeStyle(TimeStyle::dot), "čas: 9.30"},
        {C::timeStyle(TimeStyle::padded), "čas: 09:30"},
        {C::dateStyle(DateStyle::spaced), "datum: 16. 10. 2026"},
        {C::dateStyle(DateStyle::compact), "datum: 16.10.2026"},
        {C::dateStyle(DateStyle::monthWord), "datum: 16. října 2026"},
    };
    for (const TitleCase& c : cases) EXPECT_EQ(c.candidate.title(), c.title);
}

TEST(LearningClassifier, CandidatesExposeTheirPayload) {
    const C term = C::term("Praze", "praze");
    EXPECT_EQ(term.kind(), C::Kind::term);
    ASSERT_NE(term.asTerm(), nullptr);
    EXPECT_EQ(term.asTerm()->canonical, "Praze");
    EXPECT_EQ(term.asTerm()->alias, "praze");
    EXPECT_EQ(term.asFiller(), nullptr);

    const C filler = C::filler("jo");
    EXPECT_EQ(filler.kind(), C::Kind::filler);
    ASSERT_NE(filler.asFiller(), nullptr);
    EXPECT_EQ(*filler.asFiller(), "jo");
    EXPECT_EQ(filler.asTerm(), nullptr);

    EXPECT_EQ(C::timeStyle(TimeStyle::dot).kind(), C::Kind::timeStyle);
    EXPECT_EQ(C::timeStyle(TimeStyle::dot).asTimeStyle(), TimeStyle::dot);
    EXPECT_EQ(C::timeStyle(TimeStyle::dot).asDateStyle(), std::nullopt);
    EXPECT_EQ(C::dateStyle(DateStyle::compact).kind(), C::Kind::dateStyle);
    EXPECT_EQ(C::dateStyle(DateStyle::compact).asDateStyle(), DateStyle::compact);

    EXPECT_NE(C::term("a", "b"), C::term("b", "a"));
    EXPECT_NE(C::filler("no"), C::term("no", "no"));
}

TEST(LearningClassifier, KnownFillers) {
    const auto& fillers = LearningClassifier::knownFillers();
    EXPECT_EQ(fillers.size(), 19u);
    for (const char* word : {"jakoby", "jako", "prostě", "vlastně", "hele", "ehm", "eh", "hm", "no", "teda", "takže",
                             "víš", "víte", "jo", "vole", "ňák", "nějak", "v podstatě", "podstatě"}) {
        EXPECT_TRUE(fillers.contains(word)) << word;
    }
}

}  // namespace
}  // namespace velmar
