/*
 * Tests the session from construction to rescoring with a synthetic encoder that returns prepared
 * frames, so the audio's content plays no part and the expected evidence is written straight into
 * the frames. Helpers build terms with or without ids, which decides whether the session has to
 * tokenise, and letter-by-letter token timings for the transcript. Log output is checked in two
 * ways: by level through a log capture, or by full text through the console lines. The order of
 * setup matters in several tests, since a capture records only what happens while it is alive.
 */
#include "engine/vocabulary/rescorer/vocabulary_boosting_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/vocabulary/rescorer/testing/letter_ctc_fixture.h"
#include "engine/hub/testing/console_lines.h"
#include "platform/log/capture_log_sink.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using boostingtest::kLetterFrameSeconds;
using boostingtest::letterIds;
using boostingtest::LetterCtcFixture;
using boostingtest::quietFrames;
using boostingtest::speak;
using vocabtest::SyntheticCtcEncoder;
using Detection = CtcKeywordSpotter::KeywordDetection;
using Config = VocabularyRescorer::Config;

// A term without ids, which makes the session load the tokenizer.
CustomVocabularyTerm plainTerm(std::string text) { return CustomVocabularyTerm(std::move(text)); }

CustomVocabularyTerm idTerm(std::string text) {
    // Computed before the text is moved from. Inside the constructor call the order of evaluation
    // would be unspecified, and the ids could be taken from an emptied string.
    auto ids = letterIds(text);
    return CustomVocabularyTerm(std::move(text), std::nullopt, std::nullopt, std::nullopt, std::move(ids));
}

CustomVocabularyContext vocabularyOf(std::vector<CustomVocabularyTerm> terms) {
    CustomVocabularyContext context;
    context.terms = std::move(terms);
    return context;
}

// A word's letters as tokens, one frame each from `frame` on, the boundary folded into the first.
std::vector<TokenTiming> wordTimings(const std::vector<std::pair<std::string, std::size_t>>& words) {
    // For example {"hello", 10} gives five tokens on frames 10 to 14, the first being the boundary
    // mark plus "h". Words are cut byte by byte, so they must be ASCII.
    std::vector<TokenTiming> timings;
    for (const auto& [word, frame] : words) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            const double start = static_cast<double>(frame + i) * kLetterFrameSeconds;
            const std::string piece = (i == 0 ? "\u2581" : "") + word.substr(i, 1);
            timings.push_back({piece, 0, start, start + kLetterFrameSeconds, 0.9f});
        }
    }
    return timings;
}

// The levels of the session's records: the unified log hides their texts, which are checked
// where they are made.
std::vector<platform::LogLevel> sessionLevels(const platform::ScopedLogCapture& capture) {
    std::vector<platform::LogLevel> levels;
    for (const auto& record : capture.records()) {
        // Other components may log during the same capture; filtering by category keeps their
        // records out of the expected levels.
        if (record.category == "VocabBoosting") levels.push_back(record.level);
    }
    return levels;
}

constexpr auto kInfo = platform::LogLevel::info;
constexpr auto kDebug = platform::LogLevel::debug;

// The expected texts are spelled out in full, so a change of wording shows up here and not in the
// tests that compare levels. The last case matches rescore, which passes an empty string when a
// replacement has no word.
TEST(VocabularyBoostingSessionTest, LogLinesReadAsTheyShould) {
    EXPECT_EQ(VocabularyBoostingLines::tokenized(2), "Tokenized 2 vocabulary term(s) with the CTC tokenizer");
    EXPECT_EQ(VocabularyBoostingLines::droppedTerm("Quarnel"), "Vocabulary term 'Quarnel' produced no CTC tokens; dropped");
    EXPECT_EQ(VocabularyBoostingLines::noUsableTerms(),
              "Vocabulary boosting configured with no usable terms; rescoring will be a no-op");
    EXPECT_EQ(VocabularyBoostingLines::rescoringFailed("it broke"), "Vocabulary rescoring failed: it broke");
    EXPECT_EQ(VocabularyBoostingLines::noLogProbs(), "Vocabulary rescoring skipped: no log probs from CTC");
    EXPECT_EQ(VocabularyBoostingLines::appliedReplacements(3), "Vocabulary rescoring applied 3 replacement(s)");
    EXPECT_EQ(VocabularyBoostingLines::replacement("vermar", "Velmar"), "  'vermar' \u2192 'Velmar'");
    EXPECT_EQ(VocabularyBoostingLines::replacement("vermar", ""), "  'vermar' \u2192 ''");
}

// 64000 samples at 16 kHz make four seconds. Silence is enough, because the synthetic encoder
// supplies the frames whatever the samples are.
const std::vector<float> kFourSeconds(64000, 0.0f);

TEST(VocabularyBoostingSessionTest, TokenisesOnlyTheTermsWithoutIdsAndSaysHowMany) {
    LetterCtcFixture fixture(SyntheticCtcEncoder::always(quietFrames()));
    platform::ScopedLogCapture capture;
    // The term that already has ids sits between two that lack them, so the checks below also show
    // that tokenising keeps the order of the terms.
    const VocabularyBoostingSession session(
        vocabularyOf({plainTerm("Velmar"), idTerm("Quarnel"), plainTerm("Tavrin")}), fixture.models());

    // One line, "Tokenized 2 …": two terms were given ids now.
    EXPECT_EQ(sessionLevels(capture), std::vector<platform::LogLevel>{kInfo});
    ASSERT_EQ(session.vocabulary().terms.size(), 3u);
    EXPECT_EQ(session.vocabulary().terms[0].ctcTokenIds, letterIds("velmar"));
    EXPECT_EQ(session.vocabulary().terms[1].ctcTokenIds, letterIds("quarnel"));
    EXPECT_EQ(session.vocabulary().terms[2].text, "Tavrin");
    // The session derives the blank from the size of the model vocabulary, so this checks that the
    // derivation agrees with the fixture's frames.
    EXPECT_EQ(session.spotter().blankId(), boostingtest::kLetterBlank);
    // The rescorer must hold the vocabulary with the ids filled in, not the one passed to the
    // constructor.
    EXPECT_EQ(session.rescorer().vocabulary, session.vocabulary());
    EXPECT_FALSE(session.rescorer().debugMode);
    EXPECT_FALSE(session.rescorer().useBKTree);
    ASSERT_NE(session.rescorer().ctcTokenizer, nullptr);
    EXPECT_EQ(session.rescorer().ctcTokenizer->encode("Tavrin"), letterIds("tavrin"));
}

TEST(VocabularyBoostingSessionTest, TermsThatAllCarryIdsStayAsTheyAreButTheRescorerStillNeedsTheTokenizer) {
    LetterCtcFixture fixture(SyntheticCtcEncoder::always(quietFrames()));
    const CustomVocabularyContext vocabulary = vocabularyOf({idTerm("Velmar"), idTerm("Quarnel")});
    {
        platform::ScopedLogCapture capture;
        const VocabularyBoostingSession session(vocabulary, fixture.models());
        EXPECT_EQ(session.vocabulary(), vocabulary);
        // No log record at all from the session: the "Tokenized" line belongs to the path that
        // loads a tokenizer for the terms.
        EXPECT_TRUE(sessionLevels(capture).empty());
    }
    // With ids on both terms the vocabulary step no longer touches the folder, so the error
    // expected below comes from building the rescorer.
    fixture.removeTokenizer();
    const auto error = testsupport::thrownBy<CtcTokenizer::Error>(
        [&] { VocabularyBoostingSession(vocabulary, fixture.models()); });
    EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::tokenizerNotFound);
    EXPECT_EQ(error.folder(), fixture.tokenizerFolder());
}

TEST(VocabularyBoostingSessionTest, AnEmptyVocabularyWarnsOnceAndRescoresNothing) {
    LetterCtcFixture fixture(SyntheticCtcEncoder::always(quietFrames()));
    hubtest::ScopedConsoleLines console;
    const VocabularyBoostingSession session(CustomVocabularyContext{}, fixture.models());
    // Comparing with a list of one line proves both the text and that nothing else was printed
    // during construction.
    EXPECT_EQ(console.take(), std::vector<std::string>{"[WARN] [Coravox.VocabBoosting] " +
                                                       VocabularyBoostingLines::noUsableTerms()});
    // Timings and audio are both present, so the early return for missing input cannot be what
    // makes the result absent.
    EXPECT_EQ(session.rescore("hello world", wordTimings({{"hello", 10}, {"world", 40}}), kFourSeconds), std::nullopt);
}

TEST(VocabularyBoostingSessionTest, ThresholdsFollowTheNumberOfUsableTerms) {
    LetterCtcFixture fixture(SyntheticCtcEncoder::always(quietFrames()));
    struct Row {
        std::size_t terms;
        float minSimilarity;
    };
    // The rows sit on both sides of each limit: 10 terms still get 0.50 and 11 get 0.55, 100 still
    // get 0.55 and 101 get 0.60.
    for (const Row row : {Row{10, 0.50f}, Row{11, 0.55f}, Row{100, 0.55f}, Row{101, 0.60f}}) {
        SCOPED_TRACE(row.terms);
        std::vector<CustomVocabularyTerm> terms;
        // The letters repeat after 26 terms, so term 27 is "terma" again. Repeated texts still
        // count towards the size, otherwise 101 terms could not reach the last row's threshold.
        for (std::size_t i = 0; i < row.terms; ++i) terms.push_back(idTerm("term" + std::string(1, 'a' + i % 26)));
        const VocabularyBoostingSession session(vocabularyOf(terms), fixture.models());
        EXPECT_EQ(session.vocabSizeConfig(), (ContextBiasingConstants::VocabSizeConfig{row.minSimilarity, 4.5f}));
    }
}

TEST(VocabularyBoostingSessionTest, TheConfigurationIsTheGivenOneElseTheRescorersDefault) {
    LetterCtcFixture fixture(SyntheticCtcEncoder::always(quietFrames()));
    const CustomVocabularyContext vocabulary = vocabularyOf({idTerm("Velmar")});
    const VocabularyBoostingSession plain(vocabulary, fixture.models());
    // Compared with the default itself and not with fixed numbers, because the default may be
    // changed by the environment the tests run in.
    EXPECT_EQ(plain.rescorer().config, Config::defaultConfig());
    const VocabularyBoostingSession preset(vocabulary, fixture.models(), VocabularyBoostingSession::itnDefaultConfig());
    // For the same reason only the two floors are checked here; they are constants in the preset.
    EXPECT_EQ(preset.rescorer().config.spotterRescueMinSimilarity(), 0.30f);
    EXPECT_EQ(preset.rescorer().config.spotterRescueMultiWordMinSimilarity(), 0.50f);
}

TEST(VocabularyBoostingSessionTest, ThePresetForRecognisersFixesOnlyTheRescueFloors) {
    struct Row {
        const char* name;
        std::map<std::string, std::string, std::less<>> variables;
        std::int64_t pivot;
        float exponent;
        bool rescue;
    };
    // In the second row the pivot, the exponent and the rescue switch take effect, with "+4" read
    // as 4 and "Off" accepted with a capital, while the 0.9 and 0.8 meant for the floors are
    // ignored. In the third, a leading space and a trailing letter make the values unusable, and
    // the defaults 1 and 2.0 return.
    const Row rows[] = {
        {"unset", {}, 1, 2.0f, true},
        {"overridden",
         {{"VANTREL_CBW_TAPER_PIVOT", "+4"},
          {"VANTREL_CBW_TAPER_EXP", "1.5"},
          {"VANTREL_SPOTTER_MIN_SIM", "0.9"},
          {"VANTREL_SPOTTER_MIN_SIM_MULTI", "0.8"},
          {"VANTREL_SPOTTER_RESCUE", "Off"}},
         4, 1.5f, false},
        {"unparsable", {{"VANTREL_CBW_TAPER_PIVOT", " 3"}, {"VANTREL_CBW_TAPER_EXP", "2x"}}, 1, 2.0f, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Environment environment = fixedEnvironment(row.variables);
        const Config preset = VocabularyBoostingSession::itnDefaultConfig(environment);
        EXPECT_EQ(preset, Config(true, 3, row.pivot, row.exponent, 0.30f, 0.50f, row.rescue));
        // Only the two floors differ from the rescorer's own defaults.
        const Config plain = Config::fromEnvironment(environment);
        EXPECT_EQ(preset, Config(plain.useAdaptiveThresholds(), plain.referenceTokenCount(),
                                 plain.shortTermCbwTaperPivot(), plain.shortTermCbwTaperExponent(), 0.30f, 0.50f,
                                 plain.spotterRescueEnabled()));
    }
    // Compares addresses: both calls must give the one static preset, not equal copies.
    EXPECT_EQ(&VocabularyBoostingSession::itnDefaultConfig(), &VocabularyBoostingSession::itnDefaultConfig());
}

TEST(VocabularyBoostingSessionTest, NoTimingsOrNoAudioGiveNothingWithoutRunningTheModels) {
    LetterCtcFixture fixture(SyntheticCtcEncoder::always(quietFrames()));
    const VocabularyBoostingSession session(vocabularyOf({idTerm("Velmar")}), fixture.models());
    platform::ScopedLogCapture capture;
    EXPECT_EQ(session.rescore("hello", {}, kFourSeconds), std::nullopt);
    EXPECT_EQ(session.rescore("hello", wordTimings({{"hello", 10}}), {}), std::nullopt);
    // An absent result alone would not show that the models stayed idle; the encoder's empty call
    // list does.
    EXPECT_TRUE(fixture.encoder().calls().empty());
    // Unfiltered on purpose, so a record from any category would fail the test.
    EXPECT_TRUE(capture.records().empty());
}

TEST(VocabularyBoostingSessionTest, ASpotterFailureIsLoggedAndGivesNothing) {
    LetterCtcFixture fixture(SyntheticCtcEncoder::always(quietFrames()));
    const CtcModels working = fixture.models();
    vocabtest::SyntheticCtcEncoder silent(SyntheticCtcEncoder::always(quietFrames()),
                                          {vocabtest::SyntheticCtcEncoderOptions::Outputs::none});
    // A copy with just the encoder exchanged; the rest of the models stays valid. Construction
    // therefore succeeds and the failure appears when rescore runs the spotter.
    CtcModels broken = working;
    broken.encoder = silent.model();
    const VocabularyBoostingSession session(vocabularyOf({idTerm("Velmar")}), broken);
    hubtest::ScopedConsoleLines console;
    EXPECT_EQ(session.rescore("hello", wordTimings({{"hello", 10}}), kFourSeconds), std::nullopt);
    // The whole line is compared, so the test also fixes how the caught exception is described in
    // the warning.
    EXPECT_EQ(console.take(),
              std::vector<std::string>{"[WARN] [Coravox.VocabBoosting] Vocabulary rescoring failed: ASR processing "
                                       "failed: Missing CTC head output from encoder model (expected "
                                       "ctc_head_raw_output or ctc_head_output)"});
}

TEST(VocabularyBoostingSessionTest, NoFramesFromTheModelGiveNothing) {
    LetterCtcFixture fixture(SyntheticCtcEncoder::always(LogProbFrames{}));
    const VocabularyBoostingSession session(vocabularyOf({idTerm("Velmar")}), fixture.models());
    platform::ScopedLogCapture capture;
    EXPECT_EQ(session.rescore("hello", wordTimings({{"hello", 10}}), kFourSeconds), std::nullopt);
    // One call shows that the encoder did run, which separates this case from the early return for
    // missing input. The debug level below separates it from a spotter failure, which warns.
    EXPECT_EQ(fixture.encoder().calls().size(), 1u);
    EXPECT_EQ(sessionLevels(capture), std::vector<platform::LogLevel>{kDebug});
}

// Only the text and the start influence detectedTerms; the end is filled in to make a plausible
// span.
Detection heard(std::string text, double start) {
    Detection detection;
    detection.term = CustomVocabularyTerm(std::move(text));
    detection.startTime = start;
    detection.endTime = start + 0.4;
    return detection;
}

TEST(VocabularyBoostingSessionTest, DetectedTermsComeInStartOrderEachTextOnceInItsFirstSpelling) {
    struct Row {
        const char* name;
        std::vector<Detection> detections;
        std::vector<std::string> terms;
    };
    // Traced for the third row: sorted by start the texts are "Velmar" 0.1, "velmar" 0.2,
    // "Quarnel" 1.0, "VELMAR" 3.0. The second and fourth fold to a key already seen, leaving
    // "Velmar" and "Quarnel". In the last row no start differs, so the input order alone decides
    // that "Tavrin" is kept over "TAVRIN".
    const Row rows[] = {
        {"none", {}, {}},
        {"grouped by term, sorted by start",
         {heard("Velmar", 2.0), heard("Velmar", 0.4), heard("Quarnel", 1.0)},
         {"Velmar", "Quarnel"}},
        {"letter case folded, the earlier spelling kept",
         {heard("VELMAR", 3.0), heard("velmar", 0.2), heard("Quarnel", 1.0), heard("Velmar", 0.1)},
         {"Velmar", "Quarnel"}},
        {"equal starts keep the spotter's order",
         {heard("Tavrin", 1.0), heard("TAVRIN", 1.0), heard("Quarnel", 1.0)},
         {"Tavrin", "Quarnel"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VocabularyBoostingSession::detectedTerms(row.detections), row.terms);
    }
}

// The same values as the preset without environment variables, except that the rescue is off and
// its floors are zero. Replacements in the tests below therefore do not depend on the rescue.
Config withoutRescue() { return Config(true, 3, 1, 2.0f, 0.0f, 0.0f, false); }

TEST(VocabularyBoostingSessionTest, DetectionsWithoutReplacementKeepTheTextAndReportTheTerms) {
    // "Velmar" and its other spelling "VELMAR" heard at 0.2 s and 1.6 s, "Quarnel" at 0.8 s; the
    // words "hello world" resemble none of them.
    LogProbFrames frames = quietFrames();
    // Frames last 0.04 s, so frame 40 is 1.6 s, 20 is 0.8 s and 5 is 0.2 s. The later "velmar" is
    // written first, but only the position in the frames counts.
    speak(frames, "velmar", 40);
    speak(frames, "quarnel", 20);
    speak(frames, "velmar", 5);
    LetterCtcFixture fixture(SyntheticCtcEncoder::always(frames));
    const VocabularyBoostingSession session(
        vocabularyOf({idTerm("Velmar"), idTerm("Quarnel"), idTerm("VELMAR")}), fixture.models(), withoutRescue());

    // The comma and the double space would not survive rebuilding the text from its words, which
    // makes the input recognisable in the output.
    const std::string text = "hello,  world";
    const auto output = session.rescore(text, wordTimings({{"hello", 60}, {"world", 70}}), kFourSeconds);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->text, text);  // the input itself, not the rescorer's rebuilt words
    EXPECT_FALSE(output->wasModified);
    EXPECT_TRUE(output->replacements.empty());
    // The two spellings have the same letters and so the same starts; the one listed first in the
    // vocabulary is reported.
    EXPECT_EQ(output->detectedTerms, (std::vector<std::string>{"Velmar", "Quarnel"}));
}

TEST(VocabularyBoostingSessionTest, AReplacementIsAppliedLoggedAndJoinedByTheDetections) {
    // The CTC evidence cannot tell "vermar" from "velmar", so the boost decides for the term.
    LogProbFrames frames = quietFrames();
    // "quarnel" is placed at 2.4 s, away from both transcript words, and "velmar" is not spoken at
    // all. The detections and the replacement thus name different terms, which shows that they are
    // reported independently.
    speak(frames, "quarnel", 60);
    LetterCtcFixture fixture(SyntheticCtcEncoder::always(frames));
    const VocabularyBoostingSession session(vocabularyOf({plainTerm("Velmar"), plainTerm("Quarnel")}),
                                            fixture.models(), withoutRescue());

    // Opened after construction, because these terms carry no ids and the "Tokenized" info line
    // would otherwise be among the levels expected below.
    platform::ScopedLogCapture capture;
    const auto output =
        session.rescore("hello vermar", wordTimings({{"hello", 5}, {"vermar", 20}}), kFourSeconds);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->text, "hello Velmar");
    EXPECT_TRUE(output->wasModified);
    ASSERT_EQ(output->replacements.size(), 1u);
    EXPECT_EQ(output->replacements[0].originalWord, "vermar");
    EXPECT_EQ(output->replacements[0].replacementWord, "Velmar");
    // The replaced term is absent here: being put into the text does not make a term a detection.
    EXPECT_EQ(output->detectedTerms, std::vector<std::string>{"Quarnel"});
    // "… applied 1 replacement(s)", then the replacement itself.
    EXPECT_EQ(sessionLevels(capture), (std::vector<platform::LogLevel>{kInfo, kDebug}));
}

}  // namespace
}  // namespace coravox
