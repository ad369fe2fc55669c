/*
 * Checks which candidates the two searches propose and what rescoring then does with them. Words
 * are laid out on an artificial time line, and the frames are either silent, when only the
 * proposals matter, or say a given text, when the comparison has to choose. Most tests compare the
 * evidence with a table of expected proposals in order, and several run the rescoring call on the
 * same input to check the final text. The last two tests cover create() and where it loads its
 * tokenizer from.
 */
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/vocabulary/rescorer/testing/spoken_ctc_frames.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"
#include "platform/log/capture_log_sink.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox::rescorertest {
namespace {

namespace fs = std::filesystem;
using Origin = VocabularyRescorer::CandidateOrigin;
using Outcome = VocabularyRescorer::LegacyApplicationOutcome;

// The boost that the helpers give the term. AnUnsupportedTermLosesTheComparison passes 0 instead,
// to take it away.
constexpr float kPassesCbw = 4.5f;
constexpr double kPassesMargin = 0.5;

// Words one after the other, ten frames each.
std::vector<TimedWord> passesWords(const std::vector<std::string>& texts) {
    std::vector<TimedWord> words;
    // A word ends at the frame where the next begins: "note" covers 0 to 10 and "book" 10 to 20.
    for (std::size_t i = 0; i < texts.size(); ++i) words.push_back({texts[i], 10 * i, 10 * i + 10});
    return words;
}

// Frames in which nothing is said.
LogProbFrames passesSilence(const std::vector<TimedWord>& words) {
    // The empty list is handled apart because back() on an empty vector is undefined; it gets 20
    // silent frames.
    return SpokenFrames(words.empty() ? 20 : words.back().endFrame + 20).frames();
}

// Frames in which `spoken` is said from the first word's start on.
LogProbFrames passesSaying(const std::vector<TimedWord>& words, std::string_view spoken, std::size_t fromWord = 0) {
    // Needs at least one word and a valid fromWord. With fromWord 1 the speech starts at frame 10
    // and the first word stays silent.
    SpokenFrames frames(words.back().endFrame + 40);
    frames.speak(spoken, words[fromWord].startFrame);
    return frames.frames();
}

// Takes the same defaults as passesRescore, so for the same words and frames the two results
// describe one and the same search.
VocabularyRescorer::CandidateEvidenceOutput passesEvaluate(const VocabularyRescorer& rescorer,
                                                           const std::vector<TimedWord>& words,
                                                           const LogProbFrames& frames, float minSimilarity = 0.5f) {
    return rescorer.ctcTokenEvaluateCandidates(transcriptOf(words), wordTimings(words), frames, kSpokenFrameDuration,
                                               kPassesCbw, kPassesMargin, minSimilarity);
}

VocabularyRescorer::RescoreOutput passesRescore(const VocabularyRescorer& rescorer, const std::vector<TimedWord>& words,
                                                const LogProbFrames& frames, float minSimilarity = 0.5f) {
    return rescorer.ctcTokenRescore(transcriptOf(words), wordTimings(words), frames, kSpokenFrameDuration, kPassesCbw,
                                    kPassesMargin, minSimilarity);
}

// The parts of an evidence record that a search decides.
struct Proposed {
    Origin origin;
    std::string phrase;
    float similarity;
    // A half-open range of word indices: first 0 and end 2 mean words 0 and 1.
    std::int64_t first;
    std::int64_t end;
    // Has a default so that rows for a match on the term's own text can leave it out.
    std::optional<std::string> alias = std::nullopt;
};

// Compares in order: ids must count up from 0, so a table has to list its rows in the order in
// which the search weighs them.
void expectProposed(const std::vector<VocabularyRescorer::CandidateEvidence>& evidence,
                    const std::vector<Proposed>& expected, const std::string& label) {
    // A failed ASSERT leaves only this helper, not the test that called it. Tests that index into
    // the evidence afterwards need their own size check.
    ASSERT_EQ(evidence.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(evidence[i].candidateID, static_cast<std::int64_t>(i)) << label;
        EXPECT_EQ(evidence[i].origin, expected[i].origin) << label << " #" << i;
        EXPECT_EQ(evidence[i].basePhrase, expected[i].phrase) << label << " #" << i;
        // The similarities are float fractions such as 1 - 1/9, so they are compared with a small
        // tolerance.
        EXPECT_NEAR(evidence[i].similarity, expected[i].similarity, 1e-4) << label << " #" << i;
        EXPECT_EQ(evidence[i].wordRange, (IndexRange{expected[i].first, expected[i].end})) << label << " #" << i;
        EXPECT_EQ(evidence[i].matchedAlias, expected[i].alias) << label << " #" << i;
    }
}

// What a search proposes for the words over silent frames (where only the comparison's verdict
// depends on the frames).
void expectSearchProposes(const std::vector<std::string>& texts, std::vector<CustomVocabularyTerm> terms,
                          SpokenRescorerOptions options, float minSimilarity, const std::vector<Proposed>& expected,
                          const std::string& label) {
    const auto words = passesWords(texts);
    const VocabularyRescorer rescorer = spokenRescorer(spokenVocabulary(std::move(terms)), options);
    // Silence is enough here, because a candidate is recorded even when it loses the comparison.
    expectProposed(passesEvaluate(rescorer, words, passesSilence(words), minSimilarity).candidates, expected, label);
}

// Without the rescue, the tables list just what the multi-word and single-word passes propose.
constexpr SpokenRescorerOptions kTermCentric{.spotterRescue = false};
// Needs no setting for the rescue, since the word-centric search does not run it.
constexpr SpokenRescorerOptions kWordCentric{.useBKTree = true};

// "note" alone scores 0.5 and "notebook" run together 1.0, so the pass picks a span of two. "book"
// alone also scores 0.5, which meets the base of 0.5; it is missing from the expected list because
// a guard stops it.
TEST(VocabularyRescorerPassesTest, NoteAndBookBecomeNotebookOverTwoWords) {
    const auto words = passesWords({"note", "book"});
    const VocabularyRescorer rescorer = spokenRescorer(spokenVocabulary({spokenTerm("notebook")}));
    const LogProbFrames frames = passesSaying(words, "notebook");

    const auto output = passesRescore(rescorer, words, frames);
    EXPECT_EQ(output.text, "notebook");
    EXPECT_TRUE(output.wasModified);
    ASSERT_EQ(output.replacements.size(), 1u);
    // The original is reported with its space, as the words stood, although the match was made on
    // the fused text.
    EXPECT_EQ(output.replacements[0].originalWord, "note book");
    EXPECT_EQ(output.replacements[0].replacementWord, "notebook");
    EXPECT_TRUE(output.replacements[0].shouldReplace);
    EXPECT_TRUE(output.detectedTerms.empty());

    // The fused words match fully; the spotter hears the term over the same two words, and that
    // weaker candidate loses the overlap.
    const auto evidence = passesEvaluate(rescorer, words, frames);
    EXPECT_EQ(evidence.baseText, "note book");
    EXPECT_EQ(evidence.baseWords, (std::vector<std::string>{"note", "book"}));
    expectProposed(evidence.candidates,
                   {{Origin::termCentricSingleWord, "note book", 1.0f, 0, 2},
                    {Origin::spotterRescue, "note book", 1.0f - 1.0f / 9.0f, 0, 2}},
                   "notebook");
    // Stops the test here if the count is wrong, since the helper's own ASSERT cannot, and the
    // lines below index both records.
    ASSERT_EQ(evidence.candidates.size(), 2u);
    EXPECT_EQ(evidence.candidates[0].legacyOutcome, Outcome::applied);
    EXPECT_EQ(evidence.candidates[1].legacyOutcome, Outcome::supersededByOverlap);
    // Counted in bytes of the transcript: "note book" is 9 bytes long.
    EXPECT_EQ(evidence.candidates[0].baseTextUTF8Range, (IndexRange{0, 9}));
    EXPECT_EQ(evidence.candidates[0].canonicalTerm, "notebook");
}

// The same pair of words gives a two-word or a one-word candidate depending only on an alias,
// which exercises the neighbour test of the single-word pass.
TEST(VocabularyRescorerPassesTest, DataAndBaseBecomeDatabaseUnlessBaseAloneReadsAsTheTerm) {
    const auto words = passesWords({"data", "base"});
    const LogProbFrames frames = passesSaying(words, "database");
    const SpokenRescorerOptions quiet{.spotterRescue = false};

    const VocabularyRescorer plain = spokenRescorer(spokenVocabulary({spokenTerm("Database")}), quiet);
    expectProposed(passesEvaluate(plain, words, frames).candidates,
                   {{Origin::termCentricSingleWord, "data base", 1.0f, 0, 2}}, "Database");
    // The replacement takes the term's spelling, capital included, not the spelling of the words.
    EXPECT_EQ(passesRescore(plain, words, frames).text, "Database");

    // With the alias "base" the second word already reads as the term: nothing is fused, and the
    // word alone is the candidate.
    const VocabularyRescorer aliased =
        spokenRescorer(spokenVocabulary({spokenTerm("Database", std::vector<std::string>{"base"})}), quiet);
    // "base" is a vocabulary form but one of the term's own, so it is weighed and not left alone.
    // The range starts at 1 because "data" is no longer part of the span.
    expectProposed(passesEvaluate(aliased, words, frames).candidates,
                   {{Origin::termCentricSingleWord, "base", 1.0f, 1, 2, "base"}}, "Database with alias");
}

// Covers the limits of 4 and 8 characters for fusing two and three words, and the reasons for
// which a word is left out.
TEST(VocabularyRescorerPassesTest, SingleWordPassFusesNeighboursOnlyForLongEnoughTerms) {
    struct Case {
        std::string label;
        std::vector<std::string> words;
        CustomVocabularyTerm term;
        float minSimilarity;
        std::vector<Proposed> expected;
    };
    // In the first row "ab" and "cd" make "abcd", two edits from "abcdef": 1 - 2/6 = 0.667, above
    // the floor of 0.55. All three words would match fully, but six characters are fewer than the
    // eight required. Overlapping spans are both listed because overlaps are settled only when
    // replacements are applied.
    const std::vector<Case> cases{
        // Six characters: two words are fused, three never are.
        {"six characters", {"ab", "cd", "ef"}, spokenTerm("abcdef"), 0.5f,
         {{Origin::termCentricSingleWord, "ab cd", 1.0f - 2.0f / 6.0f, 0, 2},
          {Origin::termCentricSingleWord, "cd ef", 1.0f - 2.0f / 6.0f, 1, 3}}},
        // Eight characters: three words are fused as well, whatever two of them scored.
        {"eight characters", {"abc", "def", "gh"}, spokenTerm("abcdefgh"), 0.5f,
         {{Origin::termCentricSingleWord, "abc def gh", 1.0f, 0, 3},
          {Origin::termCentricSingleWord, "def gh", 1.0f - 3.0f / 8.0f, 1, 3}}},
        // Three characters: never fused, and a two-character word is held to 0.8 on its own.
        {"three characters", {"ab", "c"}, spokenTerm("abc"), 0.5f, {}},
        // A neighbour that alone reads as the term is not fused into the word before it.
        {"neighbour reads as the term", {"black", "blackboard"}, spokenTerm("Blackboards"), 0.6f,
         {{Origin::termCentricSingleWord, "blackboard", 1.0f - 1.0f / 11.0f, 1, 2}}},
        // Letters beyond ASCII count as one character each.
        {"accented letters", {"zü", "rih"}, spokenTerm("Zürich"), 0.5f,
         {{Origin::termCentricSingleWord, "zü rih", 1.0f - 1.0f / 6.0f, 0, 2}}},
        // A stopword is never proposed, however similar.
        {"stopword", {"the"}, spokenTerm("Thee"), 0.5f, {}},
        // The words already say the term.
        {"already the term", {"Notebook!"}, spokenTerm("notebook"), 0.5f, {}},
    };
    // Each row gets a vocabulary of its own with a single term, so no other term's forms can
    // interfere.
    for (const Case& c : cases) expectSearchProposes(c.words, {c.term}, kTermCentric, c.minSimilarity, c.expected, c.label);
}

// Fixes the range of span lengths in the multi-word pass: from the shortest form up to one word
// beyond the longest, but at most four.
TEST(VocabularyRescorerPassesTest, MultiWordPassTriesSpansFromTheShortestFormToOneWordMoreThanTheLongest) {
    struct Case {
        std::string label;
        std::vector<std::string> words;
        CustomVocabularyTerm term;
        std::vector<Proposed> expected;
    };
    // "new yorc city" is 6 edits from "new york" in 13 characters, 0.538: enough for the base of
    // 0.5 but not for the multi-word floor of 0.55. The five-word row would score 1 - 1/23 = 0.957
    // if it were tried, so its empty list shows the cap of four words at work.
    const std::vector<Case> cases{
        // Two-word form: spans of 2 and 3 (the span of 3 is too far from it).
        {"two words", {"new", "yorc", "city"}, spokenTerm("New York"),
         {{Origin::termCentricMultiWord, "new yorc", 1.0f - 1.0f / 8.0f, 0, 2}}},
        // Three-word form: spans of 3 and 4; "alpha beta" (0.625) would pass as a span of 2.
        {"three words", {"alpha", "beta", "gamm", "delt"}, spokenTerm("alpha beta gamma"),
         {{Origin::termCentricMultiWord, "alpha beta gamm", 1.0f - 1.0f / 16.0f, 0, 3},
          {Origin::termCentricMultiWord, "alpha beta gamm delt", 1.0f - 5.0f / 20.0f, 0, 4}}},
        {"five words", {"one", "two", "three", "four", "fiv"}, spokenTerm("one two three four five"), {}},
        {"fewer words than the form", {"alpha", "beta"}, spokenTerm("alpha beta gamma"), {}},
    };
    for (const Case& c : cases) expectSearchProposes(c.words, {c.term}, kTermCentric, 0.5f, c.expected, c.label);
}

// Separates two kinds of exact match with the vocabulary: another term's text protects the words,
// while an alias of the same term leads to a replacement by the main text.
TEST(VocabularyRescorerPassesTest, WordsThatReadAsAnotherTermStayAndAnAliasOfTheSameTermIsWeighed) {
    struct Case {
        std::string label;
        std::vector<std::string> words;
        std::vector<CustomVocabularyTerm> terms;
        std::vector<Proposed> expected;
    };
    // The first two rows are empty for two reasons at once. The words belong to another term for
    // "Paris" and "New York", and they already say "Lyon" and "New Jersey".
    const std::vector<Case> cases{
        {"one word of another term", {"lyon"}, {spokenTerm("Paris"), spokenTerm("Lyon")}, {}},
        {"a phrase of another term", {"new", "jersey"}, {spokenTerm("New York"), spokenTerm("New Jersey")}, {}},
        {"an alias of the same term", {"kwarnel"}, {spokenTerm("Quarnel", std::vector<std::string>{"kwarnel"})},
         {{Origin::termCentricSingleWord, "kwarnel", 1.0f, 0, 1, "kwarnel"}}},
    };
    for (const Case& c : cases) expectSearchProposes(c.words, c.terms, kTermCentric, 0.5f, c.expected, c.label);
}

// Uses words and frames that would produce a match, so a count of 0 can only come from the term
// being skipped.
TEST(VocabularyRescorerPassesTest, TermsWithoutUsableTokensOrTooShortAreSkippedWhole) {
    // Has recogniser ids but an empty CTC list. The empty list counts as present, so there is no
    // falling back and the term is dropped.
    CustomVocabularyTerm emptyCtc("Notebook", std::nullopt, std::nullopt, std::vector<std::int64_t>{1, 2},
                                  std::vector<std::int64_t>{});
    // Has ids only in the recogniser slot, which are used because no CTC list is set.
    CustomVocabularyTerm recogniserIds("notebook", std::nullopt, std::nullopt, characterIds("notebook"));
    const auto words = passesWords({"note", "book"});
    const LogProbFrames frames = passesSaying(words, "notebook");
    struct Case {
        std::string label;
        CustomVocabularyContext vocabulary;
        std::size_t candidates;
    };
    CustomVocabularyContext strict = spokenVocabulary({spokenTerm("notebook")});
    // One more than the 8 characters of "notebook".
    strict.minTermLength = 9;
    const std::vector<Case> cases{
        {"empty CTC ids win over recogniser ids", spokenVocabulary({emptyCtc}), 0},
        {"recogniser ids without CTC ids", spokenVocabulary({recogniserIds}), 1},
        {"shorter than the vocabulary's minimum", strict, 0},
    };
    for (const Case& c : cases) {
        // With the rescue off, the one expected candidate is the fused "note book".
        const VocabularyRescorer rescorer = spokenRescorer(c.vocabulary, {.spotterRescue = false});
        EXPECT_EQ(passesEvaluate(rescorer, words, frames).candidates.size(), c.candidates) << c.label;
    }
}

// Each row breaks one precondition of the search: words, frames or a positive frame duration.
TEST(VocabularyRescorerPassesTest, WithoutWordsOrFramesTheTranscriptComesBackAsItWas) {
    // The odd spacing would be lost if the text were rebuilt from the words, so equality shows
    // that the input itself came back.
    const std::string transcript = "  Hello,\n  world ";
    // Debug mode is on so that an empty log proves something: the checks run before the header is
    // written.
    const VocabularyRescorer rescorer = spokenRescorer(spokenVocabulary({spokenTerm("world")}), {.debugMode = true});
    const auto words = passesWords({"Hello,", "world"});
    struct Case {
        std::string label;
        std::vector<TokenTiming> timings;
        LogProbFrames frames;
        double frameDuration;
    };
    const std::vector<Case> cases{
        {"no token timings", {}, passesSilence(words), kSpokenFrameDuration},
        {"no frames", wordTimings(words), {}, kSpokenFrameDuration},
        {"no usable frame duration", wordTimings(words), passesSilence(words), 0.0},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so lines from one row cannot count against another.
        platform::ScopedLogCapture capture;
        const auto output = rescorer.ctcTokenRescore(transcript, c.timings, c.frames, c.frameDuration, kPassesCbw,
                                                     kPassesMargin, 0.5f);
        // Compares the whole output, so stray replacements or detected terms would fail as well.
        EXPECT_EQ(output, (VocabularyRescorer::RescoreOutput{transcript, {}, false, {}})) << c.label;
        const auto evidence = rescorer.ctcTokenEvaluateCandidates(transcript, c.timings, c.frames, c.frameDuration,
                                                                  kPassesCbw, kPassesMargin, 0.5f);
        EXPECT_EQ(evidence.baseText, transcript) << c.label;
        EXPECT_TRUE(evidence.candidates.empty()) << c.label;
        EXPECT_TRUE(capture.records().empty()) << c.label << ": nothing is logged";
    }
}

// Also checks that asking for evidence, or switching diagnostics on, does not change what the
// search does.
TEST(VocabularyRescorerPassesTest, TextIsRebuiltFromTheWordsAndAThreeWordReplacementLeavesOneWord) {
    const VocabularyRescorer rescorer = spokenRescorer(spokenVocabulary({spokenTerm("abcdefgh")}));

    const auto unchanged = passesWords({"Hello,", "world"});
    const auto kept = rescorer.ctcTokenRescore("Hello,\n   world", wordTimings(unchanged), passesSilence(unchanged),
                                               kSpokenFrameDuration, kPassesCbw, kPassesMargin, 0.5f);
    // The line break and extra spaces are gone although nothing was replaced: the text is put
    // together from the words, and wasModified stays false.
    EXPECT_EQ(kept, (VocabularyRescorer::RescoreOutput{"Hello, world", {}, false, {}}));

    const auto words = passesWords({"Xy", "abc", "def", "gh", "yz"});
    // The speech starts at the second word, so "Xy" lies outside the term's audio.
    const LogProbFrames frames = passesSaying(words, "abcdefgh", 1);
    const auto output = passesRescore(rescorer, words, frames);
    // Three words give way to one, while the words on either side stay in place.
    EXPECT_EQ(output.text, "Xy abcdefgh yz");
    ASSERT_EQ(output.replacements.size(), 1u);
    EXPECT_EQ(output.replacements[0].originalWord, "abc def gh");

    // The evidence of the same call: every compared candidate, the applied ones exactly those
    // that the rescoring replaced.
    const auto evidence = passesEvaluate(rescorer, words, frames);
    std::vector<std::string> applied;
    for (const auto& record : evidence.candidates) {
        if (record.legacyOutcome == Outcome::applied) applied.push_back(record.basePhrase);
    }
    EXPECT_EQ(applied, (std::vector<std::string>{"abc def gh"}));
    // Besides the applied phrase, "def gh" is compared too: "defgh" scores 1 - 3/8 = 0.625, above
    // the floor.
    EXPECT_GE(evidence.candidates.size(), 2u);

    // With diagnostics on, both calls write the same lines: the same candidates compared.
    const VocabularyRescorer talkative =
        spokenRescorer(spokenVocabulary({spokenTerm("abcdefgh")}), {.debugMode = true});
    // Declared outside the block because the count is needed after the first capture has ended.
    std::size_t rescoreLines = 0;
    {
        platform::ScopedLogCapture capture;
        // Equality with the quiet rescorer's output matters because the single-word pass drops
        // weak words early only when diagnostics are off. That shortcut must not change the
        // result.
        EXPECT_EQ(passesRescore(talkative, words, frames), output);
        rescoreLines = capture.records().size();
    }
    platform::ScopedLogCapture capture;
    EXPECT_EQ(passesEvaluate(talkative, words, frames), evidence);
    EXPECT_EQ(capture.records().size(), rescoreLines);
    // The header and closing lines come on top of whatever is written for the candidates.
    EXPECT_GT(rescoreLines, evidence.candidates.size());
}

// A full text match is not enough by itself: the fused "notebook" scores 1.0 and still has to win
// against the audio.
TEST(VocabularyRescorerPassesTest, AnUnsupportedTermLosesTheComparison) {
    // The frames say the words; without a boost the term cannot beat them.
    const auto words = passesWords({"note", "book"});
    const VocabularyRescorer rescorer =
        spokenRescorer(spokenVocabulary({spokenTerm("notebook")}), {.spotterRescue = false});
    const LogProbFrames frames = passesSaying(words, "note book");
    const auto output = rescorer.ctcTokenRescore("note book", wordTimings(words), frames, kSpokenFrameDuration, 0.0f,
                                                 kPassesMargin, 0.5f);
    EXPECT_EQ(output, (VocabularyRescorer::RescoreOutput{"note book", {}, false, {}}));
    const auto evidence = rescorer.ctcTokenEvaluateCandidates("note book", wordTimings(words), frames,
                                                              kSpokenFrameDuration, 0.0f, kPassesMargin, 0.5f);
    // The losing candidate is still in the evidence, since it is recorded before the verdict is
    // acted on. With the rescue off it is the only one.
    ASSERT_EQ(evidence.candidates.size(), 1u);
    EXPECT_EQ(evidence.candidates[0].legacyOutcome, Outcome::rejectedByComparison);
}

// Runs the word-centric search with and without a tree, as useBKTree selects the search and not
// the way it looks terms up.
TEST(VocabularyRescorerPassesTest, WordCentricSearchLooksEachWordUp) {
    for (const bool withTree : {false, true}) {
        const std::string label = withTree ? "tree" : "scan";
        const VocabularyRescorer rescorer =
            spokenRescorer(spokenVocabulary({spokenTerm("notebook")}), {.useBKTree = true, .withTree = withTree});
        const auto words = passesWords({"note", "book"});
        const LogProbFrames frames = passesSaying(words, "notebook");
        // One search only: the word-centric one never runs the spotter rescue. The tree also looks
        // the two words up as a phrase, which finds the term a second time.
        std::vector<Proposed> expected{{Origin::wordCentric, "note book", 1.0f, 0, 2}};
        // The phrase lookup keeps the space, which costs one edit in nine characters and gives
        // 0.889 where the fused reading gives 1.0.
        if (withTree) expected.push_back({Origin::wordCentric, "note book", 1.0f - 1.0f / 9.0f, 0, 2});
        expectProposed(passesEvaluate(rescorer, words, frames).candidates, expected, label);
        EXPECT_EQ(passesRescore(rescorer, words, frames).text, "notebook") << label;
        const auto already = passesWords({"Notebook!"});
        // "Notebook!" normalises to the term's own text, so both ways of looking up find it and
        // the search then drops it.
        EXPECT_TRUE(passesEvaluate(rescorer, already, passesSilence(already)).candidates.empty()) << label;
    }
}

// Checks that the thresholds of the term-centric search also hold on the word-centric path.
TEST(VocabularyRescorerPassesTest, WordCentricThresholds) {
    struct Case {
        std::string label;
        std::vector<std::string> words;
        CustomVocabularyTerm term;
        float minSimilarity;
        std::vector<Proposed> expected;
    };
    // "abc" is half of "abcdef", so 0.5 would pass the base of 0.4 but not the 0.8 asked of short
    // words. "quarne" is one edit from "quarnel"; the expected score also scales 0.857 by the root
    // of 6/7, giving about 0.794. In these rows the term's own 0.1 replaces the call's 0.5, so
    // only the 0.55 floor can reject the shorter pair.
    const std::vector<Case> cases{
        // Three characters against six need 0.8, whatever the base.
        {"short word", {"abc"}, spokenTerm("abcdef"), 0.4f, {}},
        {"long enough word", {"abcde"}, spokenTerm("abcdef"), 0.4f,
         {{Origin::wordCentric, "abcde", 1.0f - 1.0f / 6.0f, 0, 1}}},
        // Two words need 0.55 however low the term's own floor.
        {"two words below 0.55", {"qu", "ar"}, spokenTerm("quarnel", std::nullopt, 0.1f), 0.5f, {}},
        {"two words above 0.55", {"qu", "arne"}, spokenTerm("quarnel", std::nullopt, 0.1f), 0.5f,
         {{Origin::wordCentric, "qu arne", (1.0f - 1.0f / 7.0f) * std::sqrt(6.0f / 7.0f), 0, 2}}},
        {"stopword", {"the"}, spokenTerm("Thee"), 0.5f, {}},
        {"another term's text", {"lyon"}, spokenTerm("Lyon"), 0.5f, {}},
    };
    for (const Case& c : cases) expectSearchProposes(c.words, {c.term}, kWordCentric, c.minSimilarity, c.expected, c.label);
    // Paris is found for "lyon" too at a floor of 0, but the word is the other term's.
    expectSearchProposes({"lyon"}, {spokenTerm("Paris"), spokenTerm("Lyon")}, kWordCentric, 0.0f, {}, "Paris");
}

// Goes through both searches with diagnostics off and on. The word-centric runs matter separately
// because that search writes a header of its own.
TEST(VocabularyRescorerPassesTest, DiagnosticLinesOnlyInDebugMode) {
    const auto words = passesWords({"note", "book"});
    const LogProbFrames frames = passesSaying(words, "notebook");
    for (const bool useBKTree : {false, true}) {
        for (const bool debugMode : {false, true}) {
            const VocabularyRescorer rescorer = spokenRescorer(
                spokenVocabulary({spokenTerm("notebook")}), {.debugMode = debugMode, .useBKTree = useBKTree});
            platform::ScopedLogCapture capture;
            passesRescore(rescorer, words, frames);
            const auto records = capture.records();
            if (!debugMode) {
                // A quiet run must write nothing at all, not merely fewer lines.
                EXPECT_TRUE(records.empty()) << useBKTree;
                continue;
            }
            // The header (five lines for the word-centric search, four for the other), then the
            // candidates, and the application's three closing lines.
            ASSERT_GE(records.size(), (useBKTree ? 5u : 4u) + 3u) << useBKTree;
            for (const auto& record : records) {
                // Holds for every record, so no part of a rescoring run may log at a higher level
                // or under another category.
                EXPECT_EQ(record.level, platform::LogLevel::debug);
                EXPECT_EQ(record.category, "VocabularyRescorer");
            }
        }
    }
}

// Gives both tests a tokenizer file to copy, a configuration to hand over and a temporary folder
// of their own.
class VocabularyRescorerCreateTest : public ::testing::Test {
protected:
    const fs::path fixture =
        fs::path(VELMAR_VOCABULARY_TESTDATA) / "ctc" / "testdata" / "parakeet-ctc-110m-coreml" / "tokenizer.json";
    // Filled by position, so it has to follow the order of the members of Config.
    const VocabularyRescorer::Config config{false, 4, 2, 1.5f, 0.25f, 0.5f, false};
    testsupport::TempDir temp;
};

// Passes the folder explicitly and then checks the state that create() sets by itself next to the
// parts it was given.
TEST_F(VocabularyRescorerCreateTest, MakesAQuietTermCentricRescorerWithTheLoadedTokenizer) {
    const fs::path folder = temp.path() / "ctc";
    fs::create_directories(folder);
    fs::copy_file(fixture, folder / "tokenizer.json");
    const CustomVocabularyContext vocabulary = spokenVocabulary({spokenTerm("Quarnel")});

    // The vocabulary is copied in, which leaves the local one intact for the comparison below.
    const VocabularyRescorer rescorer =
        VocabularyRescorer::create(CtcKeywordSpotter(CtcModels{}, 1024), vocabulary, config, folder);
    EXPECT_EQ(rescorer.logger.category(), "VocabularyRescorer");
    EXPECT_EQ(rescorer.spotter.blankId(), 1024);
    EXPECT_EQ(rescorer.vocabulary, vocabulary);
    ASSERT_NE(rescorer.ctcTokenizer, nullptr);
    // Encoding a known text shows that the tokenizer read the copied file; a non-null pointer
    // alone would not.
    EXPECT_EQ(rescorer.ctcTokenizer->encode("New York"), (std::vector<std::int64_t>{17, 21}));
    EXPECT_FALSE(rescorer.debugMode);
    EXPECT_FALSE(rescorer.useBKTree);
    // No tree is built by create(), although the distance limit for one is already set.
    EXPECT_FALSE(rescorer.bkTree.has_value());
    EXPECT_EQ(rescorer.bkTreeMaxDistance, 3);
    EXPECT_EQ(rescorer.config, config);
}

TEST_F(VocabularyRescorerCreateTest, WithoutAFolderLoadsFromTheDefaultOneAndPassesLoadErrorsOn) {
    // Points the default data folder into the temporary one for the length of the test. It must be
    // in place before create() runs, since the path is looked up during loading.
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", temp.path().string());
    const fs::path folder = temp.path() / "Coravox" / "Models" / "parakeet-ctc-110m-coreml";
    // Run while the folder is still missing. This checks that the loader's error reaches the
    // caller unchanged and names the folder that was searched.
    const auto missing = testsupport::thrownBy<CtcTokenizer::Error>(
        [&] { VocabularyRescorer::create(CtcKeywordSpotter(CtcModels{}, 1024), {}, config, std::nullopt); });
    EXPECT_EQ(missing.kind(), CtcTokenizer::Error::Kind::tokenizerNotFound);
    EXPECT_EQ(missing.folder(), folder);

    // Comes after the failing call on purpose: the same call then succeeds, so an earlier failure
    // is not remembered.
    fs::create_directories(folder);
    fs::copy_file(fixture, folder / "tokenizer.json");
    const VocabularyRescorer rescorer =
        VocabularyRescorer::create(CtcKeywordSpotter(CtcModels{}, 1024), {}, config, std::nullopt);
    ASSERT_NE(rescorer.ctcTokenizer, nullptr);
    EXPECT_EQ(rescorer.ctcTokenizer->encode("New York"), (std::vector<std::int64_t>{17, 21}));
}

}  // namespace
}  // namespace coravox::rescorertest
