#include "engine/tts-luxtts/luxtts_continuation.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/luxtts_tokenizer.h"
#include "engine/tts-luxtts/testing/luxtts_token_table.h"
#include "platform/concurrency/cancellation_error.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace Cont = LuxTtsContinuation;

using Cont::TokenId;
using testsupport::thrownBy;
using Level = AppLogger::Level;

// A small token table: the pause marks, the space, and letters from 20 up.
constexpr TokenId kComma = 1, kStop = 2, kSemicolon = 3, kColon = 4, kBang = 5, kQuestion = 6, kHyphen = 7,
                  kSpace = 8, kLetter = 20;

const std::unordered_map<std::string, TokenId>& luxContTable() {
    static const std::unordered_map<std::string, TokenId> table{
        {",", kComma}, {".", kStop}, {";", kSemicolon}, {":", kColon}, {"!", kBang},  {"?", kQuestion},
        {"-", kHyphen}, {" ", kSpace}, {"a", kLetter}, {"b", kLetter + 1}, {"c", kLetter + 2}};
    return table;
}

const Cont::TokenSets& luxContSets() {
    static const Cont::TokenSets sets = Cont::tokenSets(luxContTable());
    return sets;
}

std::vector<TokenId> luxContLetters(std::size_t count) { return std::vector<TokenId>(count, kLetter); }

// ---- token sets --------------------------------------------------------------------------------

TEST(LuxTtsContinuationTest, TokenSetsTakeThePauseMarksAndTheSpaceThatTheTableHolds) {
    const Cont::TokenSets& sets = luxContSets();
    EXPECT_EQ(sets.pauses, (Cont::TokenSet{kComma, kStop, kSemicolon, kColon, kBang, kQuestion, kHyphen}));
    EXPECT_EQ(sets.breaks, (Cont::TokenSet{kComma, kStop, kSemicolon, kColon, kBang, kQuestion, kHyphen, kSpace}));

    // The LuxTTS inventory has no "-"; a table without the space gives equal sets.
    testsupport::TempDir folder;
    const LuxTtsTokenizer tokenizer(luxttstest::writeLuxTtsTokenTable(folder.path() / "tokens.txt"));
    const auto& table = tokenizer.tokenToId();
    const Cont::TokenSets real = Cont::tokenSets(table);
    EXPECT_EQ(real.pauses, (Cont::TokenSet{table.at(","), table.at("."), table.at(";"), table.at(":"),
                                           table.at("!"), table.at("?")}));
    Cont::TokenSet withSpace = real.pauses;
    withSpace.insert(table.at(" "));
    EXPECT_EQ(real.breaks, withSpace);

    const Cont::TokenSets noSpace = Cont::tokenSets({{",", 3}, {"x", 4}});
    EXPECT_EQ(noSpace.pauses, (Cont::TokenSet{3}));
    EXPECT_EQ(noSpace.breaks, (Cont::TokenSet{3}));
}

// ---- planning arithmetic -----------------------------------------------------------------------

TEST(LuxTtsContinuationTest, FitsSinglePassHoldsTheTokenAndFrameShapes) {
    struct Case {
        std::int64_t t, p, q;
        double speed;
        bool fits;
    };
    const Case cases[] = {
        {102, 40, 100, 1.0, true},    // E = 41
        {103, 40, 100, 1.0, false},   // more than a span's tokens
        {100, 10, 156, 1.0, false},   // 156 + 100 + 1 = 257 slots
        {99, 10, 156, 1.0, true},     // exactly 256 slots
        {50, 0, 10, 1.0, true},       // no prompt frames: the synthesizer speaks for itself
        {50, 10, 0, 1.0, true},       // no prompt tokens
        {50, 10, 10, 0.0, true},      // a speed of 0
        {50, 10, 10, std::nan(""), true},
        {37, 15, 1, 1.0, true},       // E = 555, the largest vocoder
        {2, 278, 1, 1.0, false},      // E = 556 does not fit it
        {2, 277, 1, 1.0, true},       // E = 554
        {1, 555, 1, 1.0, false},      // E = 555, but E + P = 1110 frames
        {40, 260, 20, 1.0, true},     // E = 520, E + P = 780
        {50, 260, 20, 1.0, false},    // E = 650
        {60, 500, 100, 1.0, true},    // E = 300, E + P = 800
        {60, 800, 100, 1.0, false},   // E = 480, E + P = 1280
        {50, 260, 20, 1.25, true},    // E = 520 at the faster pace
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " " << c.p << " " << c.q << " " << c.speed);
        EXPECT_EQ(Cont::fitsSinglePass(c.t, c.p, c.q, c.speed), c.fits);
    }
}

TEST(LuxTtsContinuationTest, SpanTokenLimitKeepsSlotsAndTheFrameBudget) {
    struct Case {
        std::int64_t p, q;
        double speed;
        std::int64_t limit;
    };
    const Case cases[] = {
        {0, 10, 1.0, 102},     // no frames: the token limits alone
        {100, 200, 1.0, 55},   // 255 − 200
        {100, 254, 1.0, 1},    // one slot left
        {100, 300, 1.0, 1},    // never below 1
        {195, 40, 1.0, 96},    // 468 / 4.875
        {195, 40, 0.8, 76},    // floor(0.8 × 96)
        {195, 40, 2.0, 102},   // the budget allows more than a span holds
        {195, 40, 0.0, 102},   // no speed: token limits only
        {100, 10, 1e300, 102}, // a huge speed does not overflow
        {260, 20, 1.0, 36},    // 468 / 13
        {5000, 1, 1.0, 1},     // floor(0.0936) = 0 → 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p << " " << c.q << " " << c.speed);
        EXPECT_EQ(Cont::spanTokenLimit(c.p, c.q, c.speed), c.limit);
    }
}

std::vector<std::size_t> luxContSpanLengths(const std::vector<std::vector<TokenId>>& spans) {
    std::vector<std::size_t> lengths;
    for (const auto& span : spans) lengths.push_back(span.size());
    return lengths;
}

TEST(LuxTtsContinuationTest, BalancedSpansCutNearTheIdealAtABreakWithinTheScan) {
    const Cont::TokenSet& breaks = luxContSets().breaks;
    // 250 tokens at L = 96: three spans, the first cut ideally at 83, scanned from 59 to 96.
    struct Case {
        std::vector<std::int64_t> breakCuts;  // cuts e whose token ids[e − 1] is a break
        std::size_t firstCut;
    };
    const Case cases[] = {
        {{}, 83},         // nothing qualifies: the ideal cut
        {{70, 90}, 90},   // 90 is 7 away, 70 is 13
        {{80, 86}, 80},   // equal distance: the smaller
        {{58}, 83},       // below the scan
        {{59}, 59},       // its lower end
        {{96}, 96},       // its upper end, held to L
        {{97}, 83},       // beyond L
        {{83, 84}, 83},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case with first cut " << c.firstCut);
        std::vector<TokenId> ids = luxContLetters(250);
        for (const std::int64_t e : c.breakCuts) ids[static_cast<std::size_t>(e - 1)] = kSpace;
        const auto spans = Cont::balancedSpans(ids, 96, breaks);
        ASSERT_EQ(spans.size(), 3u);
        EXPECT_EQ(spans[0].size(), c.firstCut);
        std::vector<TokenId> joined;
        for (const auto& span : spans) {
            EXPECT_LE(span.size(), 96u);
            EXPECT_GE(span.size(), 1u);
            joined.insert(joined.end(), span.begin(), span.end());
        }
        EXPECT_EQ(joined, ids);
    }
    // Without breaks the second cut is 83 + round(167 / 2) = 167.
    EXPECT_EQ(luxContSpanLengths(Cont::balancedSpans(luxContLetters(250), 96, breaks)),
              (std::vector<std::size_t>{83, 84, 83}));
    // An empty break set never qualifies a cut.
    std::vector<TokenId> spaced = luxContLetters(250);
    spaced[69] = kSpace;
    EXPECT_EQ(Cont::balancedSpans(spaced, 96, {})[0].size(), 83u);
}

TEST(LuxTtsContinuationTest, BalancedSpansOfShortAndTightTargets) {
    const Cont::TokenSet& breaks = luxContSets().breaks;
    EXPECT_TRUE(Cont::balancedSpans({}, 10, breaks).empty());
    EXPECT_EQ(Cont::balancedSpans(luxContLetters(10), 10, breaks), (std::vector<std::vector<TokenId>>{luxContLetters(10)}));
    // L = 1: one token a span.
    EXPECT_EQ(luxContSpanLengths(Cont::balancedSpans(luxContLetters(3), 1, breaks)), (std::vector<std::size_t>{1, 1, 1}));
    // 21 at L = 10: three spans of 7; the first scan is 7 ± 2, so a break before cut 10 is out of
    // reach.
    std::vector<TokenId> ids = luxContLetters(21);
    ids[9] = kComma;
    EXPECT_EQ(luxContSpanLengths(Cont::balancedSpans(ids, 10, breaks)), (std::vector<std::size_t>{7, 7, 7}));
    ids[8] = kComma;  // cut 9 lies in the scan
    EXPECT_EQ(luxContSpanLengths(Cont::balancedSpans(ids, 10, breaks)), (std::vector<std::size_t>{9, 6, 6}));
    // 20 at L = 10: the rest must fit one span, so the cut cannot move below 10.
    std::vector<TokenId> tight = luxContLetters(20);
    tight[7] = kSpace;
    EXPECT_EQ(luxContSpanLengths(Cont::balancedSpans(tight, 10, breaks)), (std::vector<std::size_t>{10, 10}));
}

TEST(LuxTtsContinuationTest, ExpectedPauseCountLeavesOutTheClosingPunctuation) {
    const auto& [pauses, breaks] = luxContSets();
    struct Case {
        std::vector<TokenId> span;
        std::int64_t count;
    };
    const Case cases[] = {
        {{kLetter, kComma, kSpace, kLetter, kStop}, 1},  // "," " " x "."
        {{kLetter, kComma, kSpace, kLetter, kStop, kSpace}, 1},
        {{kLetter, kSemicolon, kLetter, kColon, kLetter, kHyphen, kLetter}, 3},
        {{kLetter, kComma, kSpace}, 0},
        {{kComma, kStop, kSpace}, 0},
        {{kLetter, kSpace, kLetter}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Cont::expectedPauseCount(c.span, pauses, breaks), c.count);
    // Without a break set nothing is dropped.
    EXPECT_EQ(Cont::expectedPauseCount(std::vector<TokenId>{kLetter, kComma, kSpace, kLetter, kStop}, pauses, {}), 2);
}

TEST(LuxTtsContinuationTest, EndsAtPauseLooksPastTrailingSpaces) {
    const auto& [pauses, breaks] = luxContSets();
    struct Case {
        std::vector<TokenId> span;
        bool ends;
    };
    const Case cases[] = {
        {{kLetter, kComma, kSpace}, true},
        {{kLetter, kStop}, true},
        {{kLetter, kQuestion, kSpace, kSpace}, true},
        {{kLetter, kSpace}, false},
        {{kLetter}, false},
        {{kSpace, kSpace}, false},
        {{}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Cont::endsAtPause(c.span, pauses, breaks), c.ends);
}

TEST(LuxTtsContinuationTest, PausePositionsCountCharactersNotBytes) {
    struct Case {
        std::string text;
        std::vector<double> positions;
    };
    const Case cases[] = {
        {"Wait... (no)", {4.0 / 12, 8.0 / 12, 11.0 / 12}},
        {"a. b.. c", {}},
        {"....", {0.0}},               // the fourth full stop stays alone
        {"......", {0.0, 3.0 / 6}},
        {"x..", {}},                   // two at the end
        {"\u2026\"[]\u00AB\u00BB", {0.0, 1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6}},
        {"e\u0301(", {1.0 / 2}},       // the accented letter is one character
        {"caf\u00E9 \u201Cno\u201D", {}},  // curly quotes are not counted
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Cont::pausePositions(c.text), c.positions);
    }
}

TEST(LuxTtsContinuationTest, DistributePauseAllowanceByTruncatedPosition) {
    struct Case {
        std::vector<std::int64_t> lengths;
        std::vector<double> positions;
        std::vector<std::int64_t> allowance;
    };
    const Case cases[] = {
        {{10, 10, 5}, {0.0}, {1, 0, 0}},
        {{10, 10, 5}, {1.0}, {0, 0, 1}},      // target 25 is never exceeded
        {{10, 10, 5}, {0.4}, {0, 1, 0}},      // target 10: the first sum to exceed it is 20
        {{10, 10, 5}, {0.399}, {1, 0, 0}},    // 9.975 truncates to 9
        {{10, 10, 5}, {0.25, 0.75, 0.9, 0.5}, {1, 2, 1}},
        {{10, 10, 5}, {1.5, -0.5}, {1, 0, 1}},
        {{0, 0}, {0.5}, {0, 0}},
        {{4}, {}, {0}},
        {{}, {0.5}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Cont::distributePauseAllowance(c.lengths, c.positions), c.allowance);
}

TEST(LuxTtsContinuationTest, FitPromptLengthCutsOrPadsToWholeFrames) {
    std::vector<float> longer(600, 0.5f);
    Cont::fitPromptLength(longer, 2);
    EXPECT_EQ(longer, std::vector<float>(512, 0.5f));

    std::vector<float> shorter{0.25f, -0.25f};
    Cont::fitPromptLength(shorter, 1);
    ASSERT_EQ(shorter.size(), 256u);
    EXPECT_EQ(shorter[0], 0.25f);
    EXPECT_EQ(shorter[1], -0.25f);
    EXPECT_EQ(std::vector<float>(shorter.begin() + 2, shorter.end()), std::vector<float>(254, 0.0f));

    std::vector<float> negative(10, 1.0f);
    Cont::fitPromptLength(negative, -3);
    EXPECT_TRUE(negative.empty());
}

TEST(LuxTtsContinuationTest, AppendCrossfadedBlendsTheOverlap) {
    struct Case {
        std::vector<float> output;
        std::vector<float> added;
        std::int64_t crossfade;
        std::vector<float> joined;
    };
    const Case cases[] = {
        {{}, {1, 2, 3}, 2, {1, 2, 3}},            // no fade onto nothing
        {{1, 2}, {}, 2, {1, 2}},
        {{4}, {2, 9}, 1440, {3, 9}},              // one sample: the mean
        {{1, 1}, {5, 7}, 1, {1, 3, 7}},           // k = 1 by the fade length
        {{1, 2}, {3, 4}, 0, {1, 2, 3, 4}},        // no fade
        {{0, 0, 0, 0}, {8, 8, 8, 9}, 3, {0, 0, 4, 8, 9}},
        {{2, 2}, {6}, 1440, {2, 4}},              // shorter new part
    };
    for (const Case& c : cases) {
        std::vector<float> output = c.output;
        Cont::appendCrossfaded(output, c.added, c.crossfade);
        EXPECT_EQ(output, c.joined);
    }
}

// ---- speech runs over synthetic signals --------------------------------------------------------

// A square wave of `amplitude` for each loud window and zeros for each quiet one, `window`
// samples a window: '#' loud, '.' quiet.
std::vector<float> luxContPattern(const std::string& pattern, std::size_t window, float amplitude = 0.5f) {
    std::vector<float> samples;
    for (const char c : pattern) {
        for (std::size_t i = 0; i < window; ++i) samples.push_back(c == '#' ? (i % 2 ? amplitude : -amplitude) : 0.0f);
    }
    return samples;
}

TEST(LuxTtsContinuationTest, DetectSpeechRunsOfDegenerateInput) {
    EXPECT_EQ(Cont::detectSpeechRuns({}, 48000), (Cont::SpeechRuns{{}, 1}));
    const std::vector<float> tone = luxContPattern("##########", 480);
    EXPECT_EQ(Cont::detectSpeechRuns(tone, 0), (Cont::SpeechRuns{{}, 1}));
    EXPECT_EQ(Cont::detectSpeechRuns(tone, -48000), (Cont::SpeechRuns{{}, 1}));
    EXPECT_EQ(Cont::detectSpeechRuns(std::vector<float>(479, 0.5f), 48000), (Cont::SpeechRuns{{}, 480}));
    EXPECT_EQ(Cont::detectSpeechRuns(std::vector<float>(4800, 0.0f), 48000), (Cont::SpeechRuns{{}, 480}));
    // Below 100 Hz a window is one sample and a run needs ceil(50 × 0.05) = 3 of them.
    EXPECT_EQ(Cont::detectSpeechRuns(std::vector<float>{1, 1, 1, 0, 1, 1, 0}, 50), (Cont::SpeechRuns{{{0, 3}}, 1}));
}

TEST(LuxTtsContinuationTest, DetectSpeechRunsKeepsRunsOfFiftyMilliseconds) {
    // At 48 kHz a run needs 5 windows; a run still open at the end closes at the last whole window.
    const std::vector<float> samples = luxContPattern("..#####..####.." "######", 480);
    EXPECT_EQ(Cont::detectSpeechRuns(samples, 48000), (Cont::SpeechRuns{{{2, 7}, {15, 21}}, 480}));

    // A tail shorter than a window is ignored, however loud.
    std::vector<float> tailed = luxContPattern("#####.....", 480);
    tailed.insert(tailed.end(), 479, 0.5f);
    EXPECT_EQ(Cont::detectSpeechRuns(tailed, 48000).runs, (std::vector<Cont::Run>{{0, 5}}));

    // 16 kHz: 160-sample windows, ceil(800 / 160) = 5 windows.
    EXPECT_EQ(Cont::detectSpeechRuns(luxContPattern("#####.####", 160), 16000), (Cont::SpeechRuns{{{0, 5}}, 160}));
}

TEST(LuxTtsContinuationTest, DetectSpeechRunsHearsFortyFiveDecibelsBelowThePeak) {
    // A peak of 1.0 puts the floor at a mean square of 3.1622778e-5 (an amplitude of 0.005623).
    struct Case {
        float level;
        bool loud;
    };
    const Case cases[] = {{0.0057f, true}, {0.0056f, false}, {0.1f, true}, {0.001f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        std::vector<float> samples = luxContPattern("#####", 480, 1.0f);
        const std::vector<float> quiet = luxContPattern("##########", 480, c.level);
        samples.insert(samples.end(), quiet.begin(), quiet.end());
        const std::vector<Cont::Run> expected = c.loud ? std::vector<Cont::Run>{{0, 15}} : std::vector<Cont::Run>{{0, 5}};
        EXPECT_EQ(Cont::detectSpeechRuns(samples, 48000).runs, expected);
    }
}

TEST(LuxTtsContinuationTest, InteriorPauseCountNeedsEightyMilliseconds) {
    const std::vector<Cont::Run> runs{{0, 5}, {13, 20}, {27, 40}, {48, 60}};  // gaps 8, 7, 8
    EXPECT_EQ(Cont::interiorPauseCount(runs, 480, 48000), 2);
    EXPECT_EQ(Cont::interiorPauseCount({{0, 5}}, 480, 48000), 0);
    EXPECT_EQ(Cont::interiorPauseCount({}, 480, 48000), 0);
    // At 16 kHz with 160-sample windows the gap is ceil(1280 / 160) = 8 windows too; with 1-sample
    // windows at 50 Hz it is ceil(4) = 4 samples; a tiny rate still needs one window.
    EXPECT_EQ(Cont::interiorPauseCount(runs, 160, 16000), 2);
    EXPECT_EQ(Cont::interiorPauseCount({{0, 3}, {7, 9}, {12, 14}}, 1, 50), 1);
    EXPECT_EQ(Cont::interiorPauseCount({{0, 3}, {4, 9}}, 1, 1), 1);
}

// ---- speech runs over spoken clips -------------------------------------------------------------

struct LuxContClip {
    std::vector<float> samples;
    // Where each word starts and ends, in samples.
    std::vector<std::pair<std::int64_t, std::int64_t>> words;
};

std::int64_t luxContSampleCount(const fs::path& file) {
    const auto output = testsupport::commandOutput("soxi -s '" + file.string() + "'");
    EXPECT_TRUE(output.has_value()) << "soxi could not read " << file;
    return output ? std::stoll(*output) : 0;
}

// Words spoken by espeak-ng, each cut to its sound by sox at 48 kHz, joined with silences of the
// given milliseconds, with 200 ms of silence before and after.
LuxContClip luxContSpokenClip(const fs::path& folder, const std::vector<std::string>& words,
                              const std::vector<int>& silencesMs) {
    LuxContClip clip;
    std::string join = "sox -V1";
    const auto silence = [&](int ms) {
        const fs::path file = folder / ("silence-" + std::to_string(ms) + ".wav");
        const std::string command = "sox -V1 -n -r 48000 -c 1 -b 16 '" + file.string() + "' trim 0 " +
                                    std::to_string(ms / 1000.0) + " && echo ok";
        EXPECT_EQ(testsupport::commandOutput(command).value_or(""), "ok\n") << command;
        return file;
    };
    const fs::path edge = silence(200);
    join += " '" + edge.string() + "'";
    std::int64_t position = luxContSampleCount(edge);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const fs::path raw = folder / (words[i] + "-espeak.wav");
        const fs::path word = folder / (words[i] + ".wav");
        const std::string command = "espeak-ng -w '" + raw.string() + "' '" + words[i] + "' && sox -V1 '" +
                                    raw.string() + "' -r 48000 -c 1 -b 16 '" + word.string() +
                                    "' silence 1 0.005 0.1% reverse silence 1 0.005 0.1% reverse && echo ok";
        EXPECT_EQ(testsupport::commandOutput(command).value_or(""), "ok\n") << command;
        const std::int64_t length = luxContSampleCount(word);
        clip.words.emplace_back(position, position + length);
        position += length;
        join += " '" + word.string() + "'";
        const fs::path gap = i < silencesMs.size() ? silence(silencesMs[i]) : edge;
        join += " '" + gap.string() + "'";
        position += luxContSampleCount(gap);
    }
    const fs::path out = folder / "clip.wav";
    join += " '" + out.string() + "' && echo ok";
    EXPECT_EQ(testsupport::commandOutput(join).value_or(""), "ok\n") << join;
    clip.samples = AudioConverter(48000.0).resampleAudioFile(out);
    EXPECT_EQ(static_cast<std::int64_t>(clip.samples.size()), position);
    return clip;
}

TEST(LuxTtsContinuationTest, SpokenWordsAreRunsAndTheirSilencesPauses) {
    testsupport::TempDir folder;
    struct Case {
        std::vector<int> silencesMs;
        std::int64_t pauses;
    };
    // 100 and 300 ms are pauses; 40 ms separates two runs but is no pause.
    const Case cases[] = {{{100, 300}, 2}, {{40, 300}, 1}, {{300, 100}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.silencesMs[0] << " ms, then " << c.silencesMs[1] << " ms");
        const LuxContClip clip = luxContSpokenClip(folder.path(), {"hello", "morning", "yellow"}, c.silencesMs);
        ASSERT_EQ(clip.words.size(), 3u);
        ASSERT_FALSE(clip.samples.empty());
        const Cont::SpeechRuns speech = Cont::detectSpeechRuns(clip.samples, 48000);
        EXPECT_EQ(speech.windowSize, 480);
        ASSERT_EQ(speech.runs.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            // Each run covers its word to within a window or two at either edge.
            EXPECT_NEAR(static_cast<double>(speech.runs[i].lowerBound), clip.words[i].first / 480.0, 2.0) << i;
            EXPECT_NEAR(static_cast<double>(speech.runs[i].upperBound), clip.words[i].second / 480.0, 2.0) << i;
        }
        for (std::size_t i = 0; i < 2; ++i) {
            const std::int64_t gap = speech.runs[i + 1].lowerBound - speech.runs[i].upperBound;
            EXPECT_NEAR(static_cast<double>(gap), c.silencesMs[i] / 10.0, 2.0) << i;
        }
        EXPECT_EQ(Cont::interiorPauseCount(speech.runs, speech.windowSize, 48000), c.pauses);
    }
}

// ---- the span pass and the run over a scripted synthesizer -------------------------------------

// What one draw was asked for.
struct LuxContCall {
    std::vector<TokenId> promptIds;
    std::vector<TokenId> spanIds;
    std::vector<float> promptSamples;
    std::uint64_t seed;
    float speed;
};

// Speech of `pauses` + 1 loud runs of 20 windows, 15 quiet windows apart, between 10 quiet
// windows at either end, at 48 kHz.
std::vector<float> luxContSpeech(std::int64_t pauses, float amplitude = 0.5f) {
    std::string pattern(10, '.');
    for (std::int64_t i = 0; i <= pauses; ++i) {
        if (i > 0) pattern += std::string(15, '.');
        pattern += std::string(20, '#');
    }
    pattern += std::string(10, '.');
    return luxContPattern(pattern, 480, amplitude);
}

// A synthesizer that answers each draw with scripted speech: `pauses(span, seed)` silences inside
// it, the span's length as its generated frames and the seed as its features length, so a test
// can tell which draw was kept.
struct LuxContFakeSynthesizer {
    std::function<std::int64_t(const std::vector<TokenId>&, std::uint64_t)> pauses = [](const auto&, auto) {
        return std::int64_t{0};
    };
    std::function<void(const LuxContCall&)> onDraw = [](const LuxContCall&) {};
    std::vector<LuxContCall> calls;

    Cont::Draw draw() {
        return [this](const std::vector<TokenId>& promptIds, const std::vector<TokenId>& spanIds,
                      const std::vector<float>& promptSamples, std::uint64_t seed, float speed) {
            calls.push_back({promptIds, spanIds, promptSamples, seed, speed});
            onDraw(calls.back());
            LuxTtsSynthesisResult result;
            result.samples = luxContSpeech(pauses(spanIds, seed));
            result.promptFrames = (static_cast<std::int64_t>(promptSamples.size()) + 128) / 256;
            result.generatedFrames = static_cast<std::int64_t>(spanIds.size());
            result.featuresLength = static_cast<std::int64_t>(seed);
            return result;
        };
    }

    std::vector<std::uint64_t> seeds() const {
        std::vector<std::uint64_t> out;
        for (const auto& call : calls) out.push_back(call.seed);
        return out;
    }
};

// Takes every second sample: a 48 kHz span's output at 24 kHz, recording the rates asked for.
struct LuxContHalvingResampler {
    std::vector<double> rates;
    Cont::Resample resample() {
        return [this](std::span<const float> samples, double rate) {
            rates.push_back(rate);
            std::vector<float> out;
            for (std::size_t i = 0; i < samples.size(); i += 2) out.push_back(samples[i]);
            return out;
        };
    }
};

const AppLogger& luxContLogger() {
    static const AppLogger logger("LuxTtsManager");
    return logger;
}

struct LuxContRedrawCase {
    std::vector<std::int64_t> pausesBySeedOffset;
    std::int64_t maxRedraws;
    std::int64_t allowed;
    std::vector<std::uint64_t> seeds;
    std::int64_t keptSeedOffset;
    std::int64_t redraws;
    std::int64_t residual;
    std::vector<std::string> info;
    std::vector<std::string> warnings;
};

TEST(LuxTtsContinuationTest, RunSpanPassRedrawsWhileSpuriousPausesRemain) {
    const std::uint64_t s = 1000;
    const std::string beyond = " spurious pause(s) beyond the ";
    const LuxContRedrawCase cases[] = {
        // Two persistent pauses, three re-draws: four draws, the first kept.
        {{2, 2, 2, 2},
         3,
         0,
         {s, s + 1, s + 2, s + 3},
         0,
         3,
         2,
         {"LuxTTS span 2/3: 2" + beyond + "0 the text allows; re-drawing (attempt 1)",
          "LuxTTS span 2/3: 2" + beyond + "0 the text allows; re-drawing (attempt 2)",
          "LuxTTS span 2/3: 2" + beyond + "0 the text allows; re-drawing (attempt 3)"},
         {"LuxTTS span 2/3: 2 spurious pause(s) remain after 3 re-draws; keeping the cleanest pass"}},
        // No re-draws allowed: one draw, no line, whatever the pauses.
        {{5}, 0, 0, {s}, 0, 0, 5, {}, {}},
        {{5}, -2, 0, {s}, 0, 0, 5, {}, {}},
        // Pauses the text allows are no reason to re-draw.
        {{2}, 3, 2, {s}, 0, 0, 0, {}, {}},
        // A cleaner draw replaces the best, a clean one ends the loop.
        {{3, 2, 0, 2},
         3,
         1,
         {s, s + 1, s + 2},
         2,
         2,
         0,
         {"LuxTTS span 2/3: 2" + beyond + "1 the text allows; re-drawing (attempt 1)",
          "LuxTTS span 2/3: 1" + beyond + "1 the text allows; re-drawing (attempt 2)"},
         {}},
        // On a tie the earlier draw stays.
        {{2, 1, 1},
         2,
         0,
         {s, s + 1, s + 2},
         1,
         2,
         1,
         {"LuxTTS span 2/3: 2" + beyond + "0 the text allows; re-drawing (attempt 1)",
          "LuxTTS span 2/3: 1" + beyond + "0 the text allows; re-drawing (attempt 2)"},
         {"LuxTTS span 2/3: 1 spurious pause(s) remain after 2 re-draws; keeping the cleanest pass"}},
    };
    for (const LuxContRedrawCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "max " << c.maxRedraws << ", first " << c.pausesBySeedOffset[0]);
        LuxContFakeSynthesizer synthesizer;
        synthesizer.pauses = [&](const auto&, std::uint64_t seed) {
            return c.pausesBySeedOffset.at(static_cast<std::size_t>(seed - s));
        };
        ScopedAppLogTap tap("LuxTtsManager");
        const std::vector<TokenId> span{kLetter, kComma, kLetter};
        const std::vector<TokenId> prompt{kLetter + 1};
        const std::vector<float> promptSamples(512, 0.1f);
        const Cont::SpanPass pass = Cont::runSpanPass(synthesizer.draw(), span, prompt, promptSamples, s,
                                                      c.maxRedraws, c.allowed, "span 2/3", 0.8f, luxContLogger());
        EXPECT_EQ(synthesizer.seeds(), c.seeds);
        for (const auto& call : synthesizer.calls) {
            EXPECT_EQ(call.spanIds, span);
            EXPECT_EQ(call.promptIds, prompt);
            EXPECT_EQ(call.promptSamples, promptSamples);
            EXPECT_EQ(call.speed, 0.8f);
        }
        EXPECT_EQ(pass.result.featuresLength, static_cast<std::int64_t>(s) + c.keptSeedOffset);
        EXPECT_EQ(pass.redraws, c.redraws);
        EXPECT_EQ(pass.residualPauses, c.residual);
        const std::int64_t keptPauses = c.pausesBySeedOffset[static_cast<std::size_t>(c.keptSeedOffset)];
        EXPECT_EQ(pass.speech, Cont::detectSpeechRuns(luxContSpeech(keptPauses), 48000));
        EXPECT_EQ(static_cast<std::int64_t>(pass.speech.runs.size()), keptPauses + 1);
        EXPECT_EQ(tap.messages(Level::info), c.info);
        EXPECT_EQ(tap.messages(Level::warning), c.warnings);
    }
}

TEST(LuxTtsContinuationTest, RunSpanPassChecksForCancellationBeforeEveryDraw) {
    LuxContFakeSynthesizer synthesizer;
    synthesizer.pauses = [](const auto&, auto) { return std::int64_t{1}; };
    const std::vector<TokenId> span{kLetter};
    {
        std::stop_source source;
        source.request_stop();
        EXPECT_THROW(Cont::runSpanPass(synthesizer.draw(), span, {}, {}, 7, 3, 0, "span 1/1", 1.0f, luxContLogger(),
                                       source.get_token()),
                     platform::CancellationError);
        EXPECT_TRUE(synthesizer.calls.empty());
    }
    {
        // A stop during the second draw ends the pass before the third.
        std::stop_source source;
        synthesizer.onDraw = [&](const LuxContCall&) {
            if (synthesizer.calls.size() == 2) source.request_stop();
        };
        EXPECT_THROW(Cont::runSpanPass(synthesizer.draw(), span, {}, {}, 7, 3, 0, "span 1/1", 1.0f, luxContLogger(),
                                       source.get_token()),
                     platform::CancellationError);
        EXPECT_EQ(synthesizer.seeds(), (std::vector<std::uint64_t>{7, 8}));
    }
}

TEST(LuxTtsContinuationTest, RedrawSeedsWrapAroundTheUnsignedRange) {
    LuxContFakeSynthesizer synthesizer;
    synthesizer.pauses = [](const auto&, auto) { return std::int64_t{1}; };
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    Cont::runSpanPass(synthesizer.draw(), {kLetter}, {}, {}, top, 2, 0, "span 1/1", 1.0f, luxContLogger());
    EXPECT_EQ(synthesizer.seeds(), (std::vector<std::uint64_t>{top, 0, 1}));
}

// A prompt of `frames` mel frames at 24 kHz.
std::vector<float> luxContPrompt(std::int64_t frames) {
    return std::vector<float>(static_cast<std::size_t>(frames * 256), 0.05f);
}

TEST(LuxTtsContinuationTest, ASpanThatFitsRunsOnceUntrimmed) {
    LuxContFakeSynthesizer synthesizer;
    synthesizer.pauses = [](const auto&, std::uint64_t seed) { return seed == 42 ? std::int64_t{3} : std::int64_t{2}; };
    LuxContHalvingResampler resampler;
    Cont::RunInput input;
    input.promptSamples = luxContPrompt(100);
    input.promptIds = luxContLetters(20);
    // One interior comma and a closing stop; one extra pause allowed by position.
    input.targetIds = {kLetter, kComma, kSpace, kLetter, kStop};
    input.pausePositions = {0.5};
    input.speed = 0.8f;
    input.seed = 42;
    input.maxRedraws = 3;
    ScopedAppLogTap tap("LuxTtsManager");
    const LuxTtsSynthesisResult result =
        Cont::run(input, luxContTable(), synthesizer.draw(), resampler.resample(), luxContLogger());
    // 3 pauses against 2 allowed: one re-draw, which is clean.
    EXPECT_EQ(synthesizer.seeds(), (std::vector<std::uint64_t>{42, 43}));
    ASSERT_EQ(synthesizer.calls.size(), 2u);
    EXPECT_EQ(synthesizer.calls[0].promptSamples, input.promptSamples);
    EXPECT_EQ(synthesizer.calls[0].promptIds, input.promptIds);
    EXPECT_EQ(synthesizer.calls[0].spanIds, input.targetIds);
    EXPECT_EQ(synthesizer.calls[0].speed, 0.8f);
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{"LuxTTS span 1/1: 1 spurious pause(s) beyond the 2 the text allows; "
                                        "re-drawing (attempt 1)"}));
    EXPECT_TRUE(tap.messages(Level::warning).empty());
    EXPECT_EQ(result.samples, luxContSpeech(2));  // leading and trailing silence kept
    EXPECT_EQ(result.featuresLength, 43);          // the kept draw's own fields
    EXPECT_EQ(result.promptFrames, 100);
    EXPECT_EQ(result.generatedFrames, 5);
    EXPECT_EQ(result.redraws, 1);
    EXPECT_EQ(result.residualPauses, 0);
    EXPECT_TRUE(resampler.rates.empty());
}

TEST(LuxTtsContinuationTest, PersistentPausesInTheRunKeepTheCleanestDrawAndWarn) {
    LuxContFakeSynthesizer synthesizer;
    synthesizer.pauses = [](const auto&, auto) { return std::int64_t{2}; };
    LuxContHalvingResampler resampler;
    Cont::RunInput input;
    input.promptSamples = luxContPrompt(100);
    input.promptIds = luxContLetters(20);
    input.targetIds = luxContLetters(12);
    input.seed = 9;
    ScopedAppLogTap tap("LuxTtsManager");
    const LuxTtsSynthesisResult result =
        Cont::run(input, luxContTable(), synthesizer.draw(), resampler.resample(), luxContLogger());
    EXPECT_EQ(synthesizer.seeds(), (std::vector<std::uint64_t>{9, 10, 11, 12}));
    EXPECT_EQ(result.redraws, 3);
    EXPECT_EQ(result.residualPauses, 2);
    EXPECT_EQ(result.featuresLength, 9);
    EXPECT_EQ(tap.messages(Level::info).size(), 3u);
    EXPECT_EQ(tap.messages(Level::warning),
              (std::vector<std::string>{
                  "LuxTTS span 1/1: 2 spurious pause(s) remain after 3 re-draws; keeping the cleanest pass"}));
}

// 250 target tokens behind a prompt of 195 frames and 40 tokens: L = 468 / 4.875 = 96.
Cont::RunInput luxContLongInput() {
    Cont::RunInput input;
    input.promptSamples = luxContPrompt(195);
    input.promptIds = luxContLetters(40);
    input.targetIds = luxContLetters(250);
    input.seed = 500;
    input.maxRedraws = 0;
    return input;
}

TEST(LuxTtsContinuationTest, ALongTargetRunsInBalancedSpansJoinedAtTheirSpeech) {
    Cont::RunInput input = luxContLongInput();
    // The first span is cut at a space after 90 tokens; the second ends at ", " (cut 170 is nearer
    // to its ideal 170 than the comma's 169).
    input.targetIds[89] = kSpace;
    input.targetIds[168] = kComma;
    input.targetIds[169] = kSpace;
    LuxContFakeSynthesizer synthesizer;
    LuxContHalvingResampler resampler;
    ScopedAppLogTap tap("LuxTtsManager");
    const LuxTtsSynthesisResult result =
        Cont::run(input, luxContTable(), synthesizer.draw(), resampler.resample(), luxContLogger());

    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{
                  "LuxTTS continuation synthesis: 250 target tokens in 3 balanced spans (≤ 96 tokens each)"}));
    ASSERT_EQ(synthesizer.calls.size(), 3u);
    const std::vector<TokenId> first(input.targetIds.begin(), input.targetIds.begin() + 90);
    const std::vector<TokenId> second(input.targetIds.begin() + 90, input.targetIds.begin() + 170);
    const std::vector<TokenId> third(input.targetIds.begin() + 170, input.targetIds.end());
    EXPECT_EQ(synthesizer.calls[0].spanIds, first);
    EXPECT_EQ(synthesizer.calls[1].spanIds, second);
    EXPECT_EQ(synthesizer.calls[2].spanIds, third);
    EXPECT_EQ(synthesizer.seeds(), (std::vector<std::uint64_t>{500, 564, 628}));

    // Each later span speaks after the previous one: its tokens, and its whole output at 24 kHz
    // fitted to its generated frames.
    EXPECT_EQ(synthesizer.calls[0].promptIds, input.promptIds);
    EXPECT_EQ(synthesizer.calls[0].promptSamples, input.promptSamples);
    EXPECT_EQ(synthesizer.calls[1].promptIds, first);
    EXPECT_EQ(synthesizer.calls[2].promptIds, second);
    EXPECT_EQ(resampler.rates, (std::vector<double>{48000.0, 48000.0}));
    std::vector<float> expectedPrompt;
    const std::vector<float> speech = luxContSpeech(0);
    for (std::size_t i = 0; i < speech.size(); i += 2) expectedPrompt.push_back(speech[i]);
    expectedPrompt.resize(90 * 256, 0.0f);
    EXPECT_EQ(synthesizer.calls[1].promptSamples, expectedPrompt);
    EXPECT_EQ(synthesizer.calls[2].promptSamples.size(), 80u * 256u);

    // Every span is one 20-window run between 10 quiet windows (4800 samples) at each end. Span 1
    // keeps its start and loses its tail beyond 30 ms; span 2 loses its head but keeps its tail,
    // which ends at a pause; span 3 loses its head. Each join overlaps 1440 samples.
    const std::int64_t m = static_cast<std::int64_t>(speech.size());
    const std::int64_t kept1 = 4800 + 9600 + 1440;
    const std::int64_t kept2 = m - (4800 - 1440);
    const std::int64_t kept3 = m - (4800 - 1440);
    ASSERT_EQ(static_cast<std::int64_t>(result.samples.size()), kept1 + kept2 + kept3 - 2 * 1440);
    std::vector<float> expected(speech.begin(), speech.begin() + kept1);
    Cont::appendCrossfaded(expected, std::span<const float>(speech).subspan(4800 - 1440), 1440);
    Cont::appendCrossfaded(expected, std::span<const float>(speech).subspan(4800 - 1440), 1440);
    EXPECT_EQ(result.samples, expected);

    EXPECT_EQ(result.sampleRate, 48000);
    EXPECT_EQ(result.promptFrames, 195);
    EXPECT_EQ(result.generatedFrames, 250);
    EXPECT_EQ(result.featuresLength, 445);
    EXPECT_EQ(result.redraws, 0);
    EXPECT_EQ(result.residualPauses, 0);
}

TEST(LuxTtsContinuationTest, LaterSpansRunAtTheirOwnSeedStrideAndPace) {
    Cont::RunInput input = luxContLongInput();
    input.speed = 1.25f;  // L = min(102, floor(1.25 × 96)) = 102: still three spans
    input.maxRedraws = 1;
    // Span 1 pauses once on its first draw; spans 2 and 3 allow one pause each by position.
    input.pausePositions = {0.5, 0.9};
    LuxContFakeSynthesizer synthesizer;
    synthesizer.pauses = [](const auto&, auto) { return std::int64_t{1}; };
    LuxContHalvingResampler resampler;
    input.seed = 7;
    ScopedAppLogTap tap("LuxTtsManager");
    const LuxTtsSynthesisResult result =
        Cont::run(input, luxContTable(), synthesizer.draw(), resampler.resample(), luxContLogger());
    EXPECT_EQ(synthesizer.seeds(), (std::vector<std::uint64_t>{7, 8, 71, 135}));
    ASSERT_EQ(synthesizer.calls.size(), 4u);
    EXPECT_EQ(synthesizer.calls[0].speed, 1.25f);
    EXPECT_EQ(synthesizer.calls[1].speed, 1.25f);
    EXPECT_EQ(synthesizer.calls[2].speed, 1.0f);
    EXPECT_EQ(synthesizer.calls[3].speed, 1.0f);
    EXPECT_EQ(result.redraws, 1);
    EXPECT_EQ(result.residualPauses, 1);
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{
                  "LuxTTS continuation synthesis: 250 target tokens in 3 balanced spans (≤ 102 tokens each)",
                  "LuxTTS span 1/3: 1 spurious pause(s) beyond the 0 the text allows; re-drawing (attempt 1)"}));
    EXPECT_EQ(tap.messages(Level::warning),
              (std::vector<std::string>{
                  "LuxTTS span 1/3: 1 spurious pause(s) remain after 1 re-draws; keeping the cleanest pass"}));
}

TEST(LuxTtsContinuationTest, APromptOfTooManyFramesPerTokenIsRejected) {
    struct Case {
        std::int64_t promptFrames, promptTokens, targetTokens;
        float speed;
        std::string detail;  // empty: the run goes ahead
    };
    const std::string advice = "; trim prompt silence or check that the transcript matches the clip";
    const Case cases[] = {
        {260, 20, 40, 1.0f, ""},  // 13 frames per token, but one pass holds the target
        {260, 20, 50, 1.0f,
         "prompt yields 13.0 mel frames per token (plausible ≤ 12) at speed 1.0, leaving spans of 36 tokens "
         "(minimum 8)" + advice},
        {260, 20, 50, 0.8f,
         "prompt yields 13.0 mel frames per token (plausible ≤ 12) at speed 0.8, leaving spans of 28 tokens "
         "(minimum 8)" + advice},
        {100, 250, 6, 1.0f,
         "prompt yields 0.4 mel frames per token (plausible ≤ 12) at speed 1.0, leaving spans of 5 tokens "
         "(minimum 8)" + advice},
        {240, 20, 50, 1.0f, ""},  // exactly 12 frames per token, spans of 39
        {100, 245, 11, 1.0f, ""},  // 257 slots, but spans of 10 are enough
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.promptFrames << " frames, " << c.promptTokens << " tokens");
        Cont::RunInput input;
        input.promptSamples = luxContPrompt(c.promptFrames);
        input.promptIds = luxContLetters(static_cast<std::size_t>(c.promptTokens));
        input.targetIds = luxContLetters(static_cast<std::size_t>(c.targetTokens));
        input.speed = c.speed;
        LuxContFakeSynthesizer synthesizer;
        LuxContHalvingResampler resampler;
        if (c.detail.empty()) {
            const LuxTtsSynthesisResult result =
                Cont::run(input, luxContTable(), synthesizer.draw(), resampler.resample(), luxContLogger());
            EXPECT_FALSE(synthesizer.calls.empty());
            EXPECT_EQ(result.generatedFrames, c.targetTokens);
            continue;
        }
        const auto error = thrownBy<LuxTtsError>(
            [&] { Cont::run(input, luxContTable(), synthesizer.draw(), resampler.resample(), luxContLogger()); });
        EXPECT_EQ(error.kind(), LuxTtsError::Kind::inputTooLong);
        EXPECT_EQ(error.detail(), c.detail);
        EXPECT_EQ(std::string(error.what()), "LuxTTS input exceeds the fixed CoreML shape bucket: " + c.detail);
        EXPECT_TRUE(synthesizer.calls.empty());
    }
}

TEST(LuxTtsContinuationTest, PromptFramesCountOnlyTheKeptFiveSeconds) {
    // 8 s of prompt: 120000 samples count, 469 frames, 11.7 a token, leaving L = 39; all 750 frames
    // would be 18.75 a token and rejected.
    Cont::RunInput input;
    input.promptSamples = std::vector<float>(192000, 0.05f);
    input.promptIds = luxContLetters(40);
    input.targetIds = luxContLetters(60);
    input.maxRedraws = 0;
    LuxContFakeSynthesizer synthesizer;
    LuxContHalvingResampler resampler;
    ScopedAppLogTap tap("LuxTtsManager");
    Cont::run(input, luxContTable(), synthesizer.draw(), resampler.resample(), luxContLogger());
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{
                  "LuxTTS continuation synthesis: 60 target tokens in 2 balanced spans (≤ 39 tokens each)"}));
    ASSERT_EQ(synthesizer.calls.size(), 2u);
    EXPECT_EQ(synthesizer.calls[0].promptSamples.size(), 192000u);  // handed on as read
}

TEST(LuxTtsContinuationTest, AnEmptyTargetIsHandedToTheSynthesizerWhichRefusesIt) {
    Cont::RunInput input;
    input.promptSamples = luxContPrompt(100);
    input.promptIds = luxContLetters(20);
    LuxContFakeSynthesizer synthesizer;
    synthesizer.onDraw = [](const LuxContCall& call) {
        if (call.spanIds.empty()) throw LuxTtsError::tokenizerFailed("text produced no tokens");
    };
    LuxContHalvingResampler resampler;
    try {
        Cont::run(input, luxContTable(), synthesizer.draw(), resampler.resample(), luxContLogger());
        FAIL() << "an empty target ran through";
    } catch (const LuxTtsError& error) {
        EXPECT_EQ(error.errorDescription(), "LuxTTS tokenizer failure: text produced no tokens");
    }
    ASSERT_EQ(synthesizer.calls.size(), 1u);
    EXPECT_TRUE(synthesizer.calls[0].spanIds.empty());
    EXPECT_TRUE(resampler.rates.empty());
}

TEST(LuxTtsContinuationTest, TheRunStopsAtCancellationAndAtErrors) {
    {
        LuxContFakeSynthesizer synthesizer;
        LuxContHalvingResampler resampler;
        std::stop_source source;
        source.request_stop();
        EXPECT_THROW(Cont::run(luxContLongInput(), luxContTable(), synthesizer.draw(), resampler.resample(),
                               luxContLogger(), source.get_token()),
                     platform::CancellationError);
        EXPECT_TRUE(synthesizer.calls.empty());
    }
    {
        // A stop while span 1 is drawn: span 2 is never drawn.
        LuxContFakeSynthesizer synthesizer;
        LuxContHalvingResampler resampler;
        std::stop_source source;
        synthesizer.onDraw = [&](const LuxContCall&) { source.request_stop(); };
        EXPECT_THROW(Cont::run(luxContLongInput(), luxContTable(), synthesizer.draw(), resampler.resample(),
                               luxContLogger(), source.get_token()),
                     platform::CancellationError);
        EXPECT_EQ(synthesizer.calls.size(), 1u);
    }
    {
        // A failing draw of span 2 ends the run with its own error.
        LuxContFakeSynthesizer synthesizer;
        LuxContHalvingResampler resampler;
        synthesizer.onDraw = [&](const LuxContCall&) {
            if (synthesizer.calls.size() == 2) throw LuxTtsError::inferenceFailed("vocoder", "boom");
        };
        const auto error = thrownBy<LuxTtsError>([&] {
            Cont::run(luxContLongInput(), luxContTable(), synthesizer.draw(), resampler.resample(), luxContLogger());
        });
        EXPECT_EQ(error, LuxTtsError::inferenceFailed("vocoder", "boom"));
        EXPECT_EQ(synthesizer.calls.size(), 2u);
    }
    {
        // A failing re-draw too.
        Cont::RunInput input = luxContLongInput();
        input.maxRedraws = 3;
        LuxContFakeSynthesizer synthesizer;
        synthesizer.pauses = [](const auto&, auto) { return std::int64_t{1}; };
        synthesizer.onDraw = [&](const LuxContCall& call) {
            if (call.seed == 501) throw std::runtime_error("decoder gone");
        };
        LuxContHalvingResampler resampler;
        EXPECT_THROW(Cont::run(input, luxContTable(), synthesizer.draw(), resampler.resample(), luxContLogger()),
                     std::runtime_error);
        EXPECT_EQ(synthesizer.seeds(), (std::vector<std::uint64_t>{500, 501}));
    }
}

TEST(LuxTtsContinuationTest, AFailingResampleIsAnInferenceFailure) {
    LuxContFakeSynthesizer synthesizer;
    const Cont::Resample failing = [](std::span<const float>, double) -> std::vector<float> {
        throw std::runtime_error("no converter for 48000 Hz");
    };
    const auto error = thrownBy<LuxTtsError>(
        [&] { Cont::run(luxContLongInput(), luxContTable(), synthesizer.draw(), failing, luxContLogger()); });
    EXPECT_EQ(error, LuxTtsError::inferenceFailed("continuation prompt resample", "no converter for 48000 Hz"));
    EXPECT_EQ(std::string(error.what()),
              "LuxTTS inference failed at continuation prompt resample: no converter for 48000 Hz");
    EXPECT_EQ(synthesizer.calls.size(), 1u);
}

TEST(LuxTtsContinuationTest, SpansCanBeResampledByTheAudioConverter) {
    // The manager's resampler: the converter at 24 kHz halves a 48 kHz span's length.
    const AudioConverter converter(24000.0);
    LuxContFakeSynthesizer synthesizer;
    const Cont::Resample resample = [&](std::span<const float> samples, double rate) {
        return converter.resample(samples, rate);
    };
    Cont::RunInput input = luxContLongInput();
    const LuxTtsSynthesisResult result =
        Cont::run(input, luxContTable(), synthesizer.draw(), resample, luxContLogger());
    ASSERT_EQ(synthesizer.calls.size(), 3u);
    const std::vector<float> resampled = converter.resample(luxContSpeech(0), 48000.0);
    EXPECT_NEAR(static_cast<double>(resampled.size()), luxContSpeech(0).size() / 2.0, 2.0);
    std::vector<float> expected = resampled;
    Cont::fitPromptLength(expected, 83);
    EXPECT_EQ(synthesizer.calls[1].promptSamples, expected);
    EXPECT_FALSE(result.samples.empty());
}

}  // namespace
}  // namespace coravox
