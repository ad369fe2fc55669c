/*
 * Exercises the spotter rescue on synthetic frames in which "quarnel" is spoken from chosen frame
 * positions while the transcript holds other words. The span mapping and the midpoint search are
 * tested directly with hand-made timings, and the rescue itself mostly through a helper that
 * prepares the words and a collector, runs the pass once and hands back both outputs. Pending
 * entries show which replacements won the comparison, whereas collector candidates show which
 * pairs were weighed at all, so the gate tests count the latter. The limit on vocabulary size is
 * checked through the public rescoring calls, because the rescue method does not test it.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/vocabulary/rescorer/rescorer_text.h"
#include "engine/vocabulary/rescorer/testing/spoken_ctc_frames.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"

namespace coravox::rescorertest {
namespace {

using Word = VocabularyRescorer::WordTiming;
using Origin = VocabularyRescorer::CandidateOrigin;

constexpr float kRescueCbw = 4.5f;
// Wide enough that the comparison window holds the whole term wherever the tests place it.
constexpr double kRescueMargin = 1.0;

Word timed(std::string word, double start, double end) { return Word{std::move(word), start, end, std::nullopt}; }

// A term the frames never carry: three ids of one letter that is never spoken, no boundary.
CustomVocabularyTerm unheardTerm(char letter) {
    // Letters map to consecutive ids starting at 2 for 'a', so 'v' gives 23 and the term "vvvv"
    // carries the ids 23, 23, 23.
    const std::int64_t id = 2 + (letter - 'a');
    return CustomVocabularyTerm(std::string(4, letter), std::nullopt, std::nullopt, std::nullopt,
                                std::vector<std::int64_t>{id, id, id});
}

// "Quarnel" and unheard terms up to `count` terms.
std::vector<CustomVocabularyTerm> quarnelAmong(std::size_t count) {
    // The spoken term comes first and takes one place of the count, so a count of 10 adds nine
    // unheard terms.
    std::vector<CustomVocabularyTerm> terms{spokenTerm("Quarnel")};
    // Ten letters, none of which occurs in "quarnel". They allow at most 11 terms, and a larger
    // count would still return 11.
    for (const char letter : std::string("vwxyzjkhgf")) {
        if (terms.size() == count) break;
        terms.push_back(unheardTerm(letter));
    }
    return terms;
}

// The words share frames [start, end) evenly, the last taking the rest.
std::vector<TimedWord> wordsAcross(const std::vector<std::string>& texts, std::size_t start, std::size_t end) {
    std::vector<TimedWord> words;
    // Integer division, with the remainder going to the last word: five words over frames 0 to 16
    // get 3 frames each and the fifth runs from 12 to 16. The list of texts must not be empty, or
    // this divides by zero.
    const std::size_t each = (end - start) / texts.size();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        words.push_back({texts[i], start + i * each, i + 1 == texts.size() ? end : start + (i + 1) * each});
    }
    return words;
}

// Both outputs of one pass. The collector can hold more entries than pending, since a pair that
// loses the comparison is recorded but not queued.
struct RescueRun {
    std::vector<VocabularyRescorer::PendingReplacement> pending;
    CandidateEvidenceCollector collector;
};

// The optional pending list stands for replacements found before the rescue. It is moved into the
// result and the pass appends to it, so a test can check that earlier entries survive.
RescueRun runRescue(const VocabularyRescorer& rescorer, const std::vector<TimedWord>& timed, const LogProbFrames& frames,
                    std::vector<VocabularyRescorer::PendingReplacement> pending = {}) {
    const std::vector<TokenTiming> timings = wordTimings(timed);
    const std::vector<Word> words = buildIndexedWordTimings(timings);
    // Taken from the built word timings and not from the input, so that the collector's word
    // indices line up with the spans the rescue reports.
    std::vector<std::string> baseWords;
    for (const Word& word : words) baseWords.push_back(word.word);
    const std::string text = transcriptOf(timed);
    RescueRun run{std::move(pending), {text, baseWords, alignWordsToText(text, baseWords), {}}};
    // The forms come from the same rescorer, so the check for words that already read as another
    // term sees the vocabulary under test.
    rescorer.rescueWithSpotter(words, frames, rescorer.normalizedVocabularyForms(), run.pending, &run.collector,
                               kSpokenFrameDuration, kRescueCbw, kRescueMargin);
    return run;
}

// Frames of `count` frames with "quarnel" said from each of `starts`.
LogProbFrames quarnelSaidAt(std::vector<std::size_t> starts, std::size_t count = 80) {
    SpokenFrames frames(count);
    for (const std::size_t start : starts) frames.speak("quarnel", start);
    return frames.frames();
}

TEST(SpotterRescueTest, DetectionCoversTheWordsItOverlapsOrTheNearestWithinTheDistance) {
    const std::vector<Word> words{timed("zero", 0.0, 0.5), timed("one", 0.5, 1.0), timed("two", 1.2, 1.6),
                                  timed("three", 2.5, 2.7)};
    struct Case {
        std::string label;
        double start;
        double end;
        std::vector<std::int64_t> span;
    };
    // The detection at 1.0–1.2 s only touches "one" and "two", and still covers both. At 1.65–1.75
    // s it overlaps nothing; its midpoint 1.7 is 0.3 s from that of "two" at 1.4, which is within
    // 0.5. At 3.6–3.8 s the nearest midpoint is 2.6, which is 1.1 s away. The interval 0.5–0.5
    // would touch two words but is rejected before any word is looked at.
    const std::vector<Case> cases{
        {"touching ends overlap", 0.4, 0.6, {0, 1}},
        {"both ends touching", 1.0, 1.2, {1, 2}},
        {"inside one word", 2.55, 2.6, {3}},
        {"nearest by midpoint", 1.65, 1.75, {2}},
        {"start equal to end", 0.5, 0.5, {}},
        {"start after end", 0.6, 0.4, {}},
        {"nearest too far", 3.6, 3.8, {}},
    };
    // An empty vocabulary is enough, because the mapping reads only the times it is given.
    const VocabularyRescorer rescorer = spokenRescorer(spokenVocabulary({}));
    for (const Case& c : cases) {
        EXPECT_EQ(rescorer.wordSpanForDetection(c.start, c.end, 0.5, words), c.span) << c.label;
    }
    EXPECT_TRUE(rescorer.wordSpanForDetection(0.0, 1.0, 0.5, {}).empty());
    // A word passed over between two overlapping ones ends the run at the first.
    const std::vector<Word> unordered{timed("a", 0.5, 1.0), timed("b", 0.0, 0.1), timed("c", 0.6, 0.9)};
    // "b" ends at 0.1, before the detection starts, so indices 0 and 2 overlap. They are not
    // consecutive, and only the first is kept.
    EXPECT_EQ(rescorer.wordSpanForDetection(0.2, 1.0, 0.5, unordered), (std::vector<std::int64_t>{0}));
}

TEST(SpotterRescueTest, ADetectionBetweenWordsMapsToTheNearestWordAtPointFourSecondsNotPointSix) {
    const std::vector<Word> words{timed("alpha", 1.0, 1.2)};
    const VocabularyRescorer rescorer = spokenRescorer(spokenVocabulary({}));
    // The midpoint of "alpha" is 1.1, so these detections, centred on 1.5 and 1.7, lie 0.4 and 0.6
    // s away on either side of the 0.5 limit.
    EXPECT_EQ(rescorer.wordSpanForDetection(1.4, 1.6, 0.5, words), (std::vector<std::int64_t>{0}));
    EXPECT_TRUE(rescorer.wordSpanForDetection(1.6, 1.8, 0.5, words).empty());

    // The same through the spotter: "corner" is 1.4–1.6 s; the term is said from 1.64 s (0.44 s
    // between the midpoints) or from 1.8 s (0.6 s).
    const auto corner = std::vector<TimedWord>{{"corner", 35, 40}};
    const VocabularyRescorer quarnel = spokenRescorer(spokenVocabulary({spokenTerm("Quarnel")}));
    const RescueRun near = runRescue(quarnel, corner, quarnelSaidAt({41}));
    // An assertion that stops the test, because the next line indexes the list.
    ASSERT_EQ(near.pending.size(), 1u);
    EXPECT_EQ(near.pending[0].candidate.spanIndices, (std::vector<std::int64_t>{0}));
    // Beyond the distance limit the span is empty, so the pair is dropped before the comparison
    // and leaves no evidence at all.
    EXPECT_TRUE(runRescue(quarnel, corner, quarnelSaidAt({45})).collector.candidates.empty());

    // The same near case through the public call, which shows that the queued replacement reaches
    // the final text.
    const auto output = quarnel.ctcTokenRescore("corner", wordTimings(corner), quarnelSaidAt({41}),
                                                kSpokenFrameDuration, kRescueCbw, kRescueMargin, 0.5f);
    EXPECT_EQ(output.text, "Quarnel");
}

TEST(SpotterRescueTest, NearestWordByMidpointTakesTheEarliestOnTies) {
    const std::vector<Word> words{timed("a", 0.0, 1.0), timed("b", 2.0, 3.0)};
    // The midpoints are 0.5 and 2.5, so 1.5 is exactly 1.0 from both and the lower index must win.
    // At 2.25 the distances are 1.75 and 0.25. These values are exact in binary, which is why
    // plain equality works here.
    EXPECT_EQ(VocabularyRescorer::nearestWordByMidpoint(1.5, words), (std::pair<std::int64_t, double>{0, 1.0}));
    EXPECT_EQ(VocabularyRescorer::nearestWordByMidpoint(2.25, words), (std::pair<std::int64_t, double>{1, 0.25}));
    EXPECT_FALSE(VocabularyRescorer::nearestWordByMidpoint(1.0, {}).has_value());
}

TEST(SpotterRescueTest, AHeardTermReplacesDissimilarWordsThroughTheComparison) {
    const auto corner = std::vector<TimedWord>{{"corner", 0, 16}};
    const VocabularyRescorer rescorer = spokenRescorer(spokenVocabulary({spokenTerm("Quarnel")}));
    const RescueRun run = runRescue(rescorer, corner, quarnelSaidAt({0}));

    ASSERT_EQ(run.collector.candidates.size(), 1u);
    const auto& evidence = run.collector.candidates[0];
    EXPECT_EQ(evidence.origin, Origin::spotterRescue);
    EXPECT_EQ(evidence.basePhrase, "corner");
    EXPECT_EQ(evidence.canonicalTerm, "Quarnel");
    EXPECT_FALSE(evidence.matchedAlias.has_value());
    // Turning "corner" into "quarnel" takes three substitutions and one insertion, 4 edits over
    // the longer length of 7, or about 0.43.
    EXPECT_NEAR(evidence.similarity, 1.0f - 4.0f / 7.0f, 1e-6);
    // The end index is exclusive, so this range holds word 0 alone.
    EXPECT_EQ(evidence.wordRange, (IndexRange{0, 1}));
    EXPECT_TRUE(evidence.comparisonPassed);

    ASSERT_EQ(run.pending.size(), 1u);
    const auto& pending = run.pending[0];
    EXPECT_EQ(pending.candidateID, std::optional<std::int64_t>{0});
    EXPECT_EQ(pending.candidate.origin, Origin::spotterRescue);
    EXPECT_EQ(pending.candidate.vocabTokens, characterIds("Quarnel"));
    EXPECT_EQ(pending.candidate.spanLength, 1);
    // The times are those of the covered word, frames 0 to 16, and not those of the detection.
    EXPECT_EQ(pending.candidate.spanStartTime, 0.0);
    EXPECT_EQ(pending.candidate.spanEndTime, 16 * kSpokenFrameDuration);
    EXPECT_EQ(pending.candidate.tokenRange, (IndexRange{0, 1}));
    EXPECT_EQ(pending.similarity, evidence.similarity);
    EXPECT_TRUE(pending.result.shouldReplace);

    // The most similar form wins, and its alias comes along.
    const VocabularyRescorer aliased =
        spokenRescorer(spokenVocabulary({spokenTerm("Quarnel", std::vector<std::string>{"korner"})}));
    // "korner" is one edit from "corner" over 6 letters, about 0.83, and beats the 0.43 of the
    // term's own text, so the alias is reported with the match.
    const RescueRun withAlias = runRescue(aliased, corner, quarnelSaidAt({0}));
    ASSERT_EQ(withAlias.collector.candidates.size(), 1u);
    EXPECT_EQ(withAlias.collector.candidates[0].matchedAlias, std::optional<std::string>{"korner"});
    EXPECT_NEAR(withAlias.collector.candidates[0].similarity, 1.0f - 1.0f / 6.0f, 1e-6);
}

TEST(SpotterRescueTest, TenTermsRunTheRescueElevenDoNot) {
    const auto corner = std::vector<TimedWord>{{"corner", 0, 16}};
    const LogProbFrames frames = quarnelSaidAt({0});
    struct Case {
        std::size_t terms;
        bool enabled;
        std::string text;
    };
    // The three cases share words and frames, so only the number of terms and the switch can
    // change the text. The limit is inclusive: ten terms still run the rescue.
    for (const Case& c : std::vector<Case>{{10, true, "Quarnel"}, {11, true, "corner"}, {10, false, "corner"}}) {
        const std::string label = std::to_string(c.terms) + (c.enabled ? " terms" : " terms, rescue off");
        const VocabularyRescorer rescorer =
            spokenRescorer(spokenVocabulary(quarnelAmong(c.terms)), {.spotterRescue = c.enabled});
        // Guards the helper's padding; with a wrong number of terms the case would not test the
        // limit.
        ASSERT_EQ(rescorer.vocabulary.terms.size(), c.terms);
        // Evaluating and rescoring are separate entry points, and both must respect the limit and
        // the switch. Here the candidates are checked, below the resulting text.
        const auto evidence = rescorer.ctcTokenEvaluateCandidates("corner", wordTimings(corner), frames,
                                                                  kSpokenFrameDuration, kRescueCbw, kRescueMargin, 0.5f);
        // "corner" is too far from the term for the search itself: only the rescue proposes it.
        EXPECT_EQ(evidence.candidates.size(), c.text == "Quarnel" ? 1u : 0u) << label;
        for (const auto& record : evidence.candidates) EXPECT_EQ(record.origin, Origin::spotterRescue) << label;
        EXPECT_EQ(rescorer
                      .ctcTokenRescore("corner", wordTimings(corner), frames, kSpokenFrameDuration, kRescueCbw,
                                       kRescueMargin, 0.5f)
                      .text,
                  c.text)
            << label;
    }
}

TEST(SpotterRescueTest, ATermOverOneRunOfWordsIsWeighedOnceForItsBestDetection) {
    const VocabularyRescorer rescorer = spokenRescorer(spokenVocabulary({spokenTerm("Quarnel")}));
    const LogProbFrames twice = quarnelSaidAt({0, 20});
    // Both utterances fall inside one word, so they build the same key and the second is skipped.
    EXPECT_EQ(runRescue(rescorer, {{"corner", 0, 40}}, twice).collector.candidates.size(), 1u);

    // With the same frames split between two words, each utterance covers its own word and the
    // keys differ. The boundary at frame 18 must lie between the two utterances, because a
    // detection reaching across it would yield a span of both words.
    const RescueRun apart = runRescue(rescorer, {{"corner", 0, 18}, {"cornet", 18, 40}}, twice);
    ASSERT_EQ(apart.collector.candidates.size(), 2u);
    // The order of the records follows the detection scores, with ties left in the spotter's
    // order, and is not sorted by word position.
    EXPECT_EQ(apart.collector.candidates[0].wordRange, (IndexRange{0, 1}));
    EXPECT_EQ(apart.collector.candidates[1].wordRange, (IndexRange{1, 2}));
}

TEST(SpotterRescueTest, GatesOfTheRescue) {
    // Both floors are 0 unless a case raises one, so similarity rejects nothing by default and the
    // gate named in the label decides.
    struct Case {
        std::string label;
        std::vector<CustomVocabularyTerm> terms;
        std::vector<std::string> words;  // across the frames the term is said in
        float floor = 0;
        float multiWordFloor = 0;
        // Number of pairs that reached the comparison, whether or not they won it.
        std::size_t weighed;
    };
    // "corner" scores about 0.43 against "Quarnel", so it falls under 0.99 and under the term's
    // own 0.7. The single-word case with only the multi-word floor raised still passes, which
    // shows that the floor follows the span length. Four words are the longest span accepted, and
    // the fifth word drops the whole detection. A word that matches a different term and a word
    // that matches an alias of the same term are both left as they are.
    const std::vector<Case> cases{
        {"four words", {spokenTerm("Quarnel")}, {"qu", "ar", "ne", "lx"}, 0, 0, 1},
        {"four words under the multi-word floor", {spokenTerm("Quarnel")}, {"qu", "ar", "ne", "lx"}, 0, 0.99f, 0},
        {"five words", {spokenTerm("Quarnel")}, {"qu", "ar", "ne", "lx", "zo"}, 0, 0, 0},
        {"one word under the floor", {spokenTerm("Quarnel")}, {"corner"}, 0.99f, 0, 0},
        {"one word, only the multi-word floor high", {spokenTerm("Quarnel")}, {"corner"}, 0, 0.99f, 1},
        {"the term's own floor", {spokenTerm("Quarnel", std::nullopt, 0.7f)}, {"corner"}, 0, 0, 0},
        {"a stopword", {spokenTerm("Quarnel")}, {"the"}, 0, 0, 0},
        {"stopwords only", {spokenTerm("Quarnel")}, {"in", "the"}, 0, 0, 0},
        {"a stopword and a word", {spokenTerm("Quarnel")}, {"in", "lyon"}, 0, 0, 1},
        {"another term's text", {spokenTerm("Quarnel"), spokenTerm("Corner")}, {"corner"}, 0, 0, 0},
        {"an alias of the term", {spokenTerm("Quarnel", std::vector<std::string>{"corner"})}, {"corner"}, 0, 0, 0},
        {"the term itself", {spokenTerm("Quarnel")}, {"Quarnel."}, 0, 0, 0},
        {"only unheard terms", {unheardTerm('v'), unheardTerm('w')}, {"corner"}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const VocabularyRescorer rescorer = spokenRescorer(
            spokenVocabulary(c.terms), {.rescueMinSimilarity = c.floor, .rescueMultiWordMinSimilarity = c.multiWordFloor});
        // The words are spread over the 16 frames from where the term starts, so a detection there
        // is meant to cover all of them.
        const RescueRun run = runRescue(rescorer, wordsAcross(c.words, 0, 16), quarnelSaidAt({0}));
        EXPECT_EQ(run.collector.candidates.size(), c.weighed) << c.label;
        // The expectation above does not stop the test, so the size is checked again before the
        // first record is read. The range must cover every word of the case, {0, 4} for the
        // four-word one.
        if (c.weighed == 1 && run.collector.candidates.size() == 1) {
            EXPECT_EQ(run.collector.candidates[0].wordRange, (IndexRange{0, static_cast<std::int64_t>(c.words.size())}))
                << c.label;
        }
    }
}

TEST(SpotterRescueTest, NothingHeardLeavesThePendingListAlone) {
    const VocabularyRescorer rescorer = spokenRescorer(spokenVocabulary({unheardTerm('v')}));
    // Only two fields are set; the entry just has to be recognizable when the whole list is
    // compared afterwards.
    VocabularyRescorer::PendingReplacement earlier;
    earlier.candidate.originalPhrase = "corner";
    earlier.similarity = 0.9f;
    const RescueRun run = runRescue(rescorer, {{"corner", 0, 16}}, quarnelSaidAt({0}), {earlier});
    // Compares complete entries, so the pass may neither add to the list nor alter what was
    // already in it.
    EXPECT_EQ(run.pending, (std::vector<VocabularyRescorer::PendingReplacement>{earlier}));
    EXPECT_TRUE(run.collector.candidates.empty());
}

}  // namespace
}  // namespace coravox::rescorertest
