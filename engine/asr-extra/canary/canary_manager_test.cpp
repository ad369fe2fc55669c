/*
 * Runs the transcriber end to end over four scripted networks, so the expected text and the
 * recorded calls can be worked out by hand. A rig writes a vocabulary, builds the manager and
 * plays a script that picks the winning tokens; a test then passes in audio and compares the text,
 * or what a network was given, with what it expects. Window cutting, token merging and the choice
 * of the greatest logit are also checked directly, without decoding. The seam tests depend on the
 * audio as well as on the script, because tokens are spliced when speech is heard in the samples
 * two windows share.
 */
#include "engine/asr-extra/canary/canary_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/asr-extra/canary/canary_config.h"
#include "engine/asr-extra/canary/testing/scripted_canary_models.h"
#include "engine/foundation/audio/testing/seam_levels.h"
#include "engine/foundation/core/asr_error.h"
#include "platform/audio/testing/test_audio.h"
#include "platform/ml/float16.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using canarytest::ScriptedCanaryDecoder;
using canarytest::ScriptedCanaryEncoder;
using canarytest::ScriptedCanaryPreprocessor;
using canarytest::ScriptedCanaryProjection;
using canarytest::ScriptedDecoderOptions;
using canarytest::ScriptedEncoderOptions;
using canarytest::ScriptedPreprocessorOptions;
using canarytest::ScriptedProjectionOptions;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using Tokens = std::vector<std::int64_t>;
using Window = CanaryManager::Window;

// Ten tokens long, which the counts below rely on: a decoder of length 64 has 64 - 10 = 54
// positions left to generate.
const std::vector<std::int32_t> kPrompt(CanaryConfig::promptEnTranscribePnc.begin(),
                                        CanaryConfig::promptEnTranscribePnc.end());

// Sample i carries i, so a window's first and last samples tell where it was cut.
std::vector<float> countingSamples(std::size_t count) {
    // A float holds whole numbers exactly up to 16777216, far above the longest audio used here,
    // so the tests can compare cut positions with plain equality.
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i);
    return samples;
}

// Ids 20 … 59 are the words "w20" … "w59"; 100 … 102 are control tokens.
std::string canaryVocabulary() {
    std::string json = R"({"3": "<|endoftext|>", "100": "<|en|>", "101": "<|pnc|>", "102": "\u2581<|nopnc|>",)";
    json += R"("103": "<|a|b|>", "104": "\u2581hello", "105": "\u2581world", "106": ",")";
    for (int id = 20; id < 60; ++id) json += ", \"" + std::to_string(id) + "\": \"\\u2581w" + std::to_string(id) + "\"";
    return json + "}";
}

// A manager over the four scripted networks.
struct CanaryRig {
    // The options select how a network departs from its default, such as a padded layout or a
    // missing output. The prompt comes last because few tests change it; `always(20)` with a
    // one-token prompt, for instance, leaves 63 free positions out of 64.
    explicit CanaryRig(ScriptedCanaryProjection::Script script, ScriptedEncoderOptions encoderOptions = {},
                       ScriptedDecoderOptions decoderOptions = {}, ScriptedProjectionOptions projectionOptions = {},
                       ScriptedPreprocessorOptions preprocessorOptions = {}, std::vector<std::int32_t> prompt = kPrompt)
        : preprocessor(preprocessorOptions), encoder(encoderOptions), decoder(decoderOptions),
          projection(std::move(script), projectionOptions) {
        // The vocabulary must be on disk before the Tokenizer below is built from its path.
        testsupport::writeFile(temp.path() / "vocab.json", canaryVocabulary());
        CanaryModels models{preprocessor.model(), encoder.model(), decoder.model(), projection.model(),
                            std::make_shared<const Tokenizer>(temp.path() / "vocab.json")};
        manager = std::make_unique<CanaryManager>(std::move(models), std::move(prompt));
    }

    // Members are built in this order and destroyed in reverse: the directory exists before the
    // constructor body writes to it, and the manager goes before the scripted networks and the
    // directory.
    testsupport::TempDir temp;
    ScriptedCanaryPreprocessor preprocessor;
    ScriptedCanaryEncoder encoder;
    ScriptedCanaryDecoder decoder;
    ScriptedCanaryProjection projection;
    std::unique_ptr<CanaryManager> manager;
};

// Gives one token the same winning logit at each step, whatever was decoded before. With the end
// token a window stops after one decoder call; with a word such as 20 it runs on until the
// sequence is full.
ScriptedCanaryProjection::Script always(std::int64_t token) {
    return [token](const canarytest::ProjectionCall&) { return std::vector<std::pair<std::int64_t, float>>{{token, 10.0f}}; };
}

// Returns the message so that the caller can compare its exact wording. The kind is checked with
// EXPECT, so a wrong kind is reported and the message is still compared.
std::string failureOf(const std::function<void()>& run) {
    const ASRError error = testsupport::thrownBy<ASRError>(run);
    EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
    return error.message();
}

// The cases sit on both sides of each limit. 240000 samples fit one window, and one more sample
// opens a second at 192000. Two windows reach 192000 + 240000 = 432000, so 432001 needs a third,
// starting at 384000. No samples still give one empty window.
TEST(CanaryManagerTest, LongAudioIsCutIntoFifteenSecondWindowsEveryTwelve) {
    struct Case {
        std::int64_t samples;
        std::vector<Window> windows;
    };
    const std::vector<Case> cases{
        {0, {{0, 0}}},
        {1, {{0, 1}}},
        {240000, {{0, 240000}}},
        {240001, {{0, 240000}, {192000, 240001}}},
        {300000, {{0, 240000}, {192000, 300000}}},
        {432000, {{0, 240000}, {192000, 432000}}},
        {432001, {{0, 240000}, {192000, 432000}, {384000, 432001}}},
    };
    for (const Case& c : cases) EXPECT_EQ(CanaryManager::windows(c.samples), c.windows) << c.samples;
}

// The end token wins at once, so the text is empty and the test is about the network inputs. The
// second window holds 240001 - 192000 = 48001 samples, and the zero after them shows that nothing
// of the longer first window is left behind.
TEST(CanaryManagerTest, EachWindowReachesThePreprocessorZeroFilled) {
    CanaryRig rig(always(CanaryConfig::eosId));
    EXPECT_EQ(rig.manager->transcribe(countingSamples(240001)), "");
    const auto calls = rig.preprocessor.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].audioLength, 240000);
    EXPECT_EQ(calls[0].first, 0.0f);
    EXPECT_EQ(calls[0].lastValid, 239999.0f);
    EXPECT_EQ(calls[1].audioLength, 48001);
    EXPECT_EQ(calls[1].first, 192000.0f);
    EXPECT_EQ(calls[1].lastValid, 240000.0f);
    EXPECT_EQ(calls[1].afterValid, 0.0f);
    // The encoder got the preprocessor's frame count.
    EXPECT_EQ(rig.encoder.calls(), (Tokens{240000 / 160 + 1, 48001 / 160 + 1}));

    // Empty audio is not short-circuited: its single window [0, 0) still reaches the preprocessor,
    // with a length of 0. The size is asserted first because the next line indexes the call.
    CanaryRig empty(always(CanaryConfig::eosId));
    EXPECT_EQ(empty.manager->transcribe(std::vector<float>{}), "");
    ASSERT_EQ(empty.preprocessor.calls().size(), 1u);
    EXPECT_EQ(empty.preprocessor.calls()[0].audioLength, 0);
}

// Padding and half floats change where and how a value is stored, not what the decoder should
// receive. A reader that assumed tightly packed float32 would pick up other values in the padded
// or float16 cases.
TEST(CanaryManagerTest, TheDecoderSeesTheEncoderFramesWhateverTheirLayout) {
    struct Case {
        MultiArrayDataType type;
        std::int64_t padding;
    };
    for (const Case& c : {Case{MultiArrayDataType::float32, 0}, Case{MultiArrayDataType::float32, 3},
                          Case{MultiArrayDataType::float16, 2}}) {
        SCOPED_TRACE(std::string(platform::ml::dataTypeName(c.type)) + " padding " + std::to_string(c.padding));
        ScriptedEncoderOptions options;
        options.type = c.type;
        options.padding = c.padding;
        CanaryRig rig(always(CanaryConfig::eosId), options);
        // 1000 samples give 1000 / 160 + 1 = 7 frames, the second number expected in frame 5. The
        // expected values, 1000 and 0.25 among them, are exact in float16 too, so one comparison
        // serves both types.
        rig.manager->transcribe(countingSamples(1000));
        const auto calls = rig.decoder.calls();
        ASSERT_EQ(calls.size(), 1u);
        // Frame 5: its index, the frame count, the audio length, the window, then the fill.
        EXPECT_EQ(calls[0].frame5, (std::vector<float>{5.0f, 7.0f, 1000.0f, 0.0f, 0.25f}));
        EXPECT_EQ(calls[0].filledIds, kPrompt);
        EXPECT_TRUE(calls[0].maskContiguous);
    }
}

// A reported length is clamped to 1 through 188 frames: 0 and -4 become 1, so the mask is not
// empty, and 500 becomes 188. With no reported length the full 188 frames count as valid.
TEST(CanaryManagerTest, TheEncoderMaskCoversTheValidFrames) {
    struct Case {
        std::optional<std::int64_t> encoderLength;
        std::int64_t validFrames;
    };
    for (const Case& c : {Case{std::nullopt, 188}, Case{50, 50}, Case{0, 1}, Case{-4, 1}, Case{500, 188}}) {
        ScriptedEncoderOptions options;
        options.encoderLength = c.encoderLength;
        CanaryRig rig(always(CanaryConfig::eosId), options);
        rig.manager->transcribe(countingSamples(100));
        ASSERT_EQ(rig.decoder.calls().size(), 1u);
        // In a failure message -1 stands for the case without a reported length.
        EXPECT_EQ(rig.decoder.calls()[0].validFrames, c.validFrames) << c.encoderLength.value_or(-1);
    }
}

// The decoder gets the whole sequence again at each step, so call n must show the prompt plus the
// n tokens chosen so far: 10, 11 and then 12 filled ids.
TEST(CanaryManagerTest, GreedyDecodingFeedsEachTokenBackUntilTheEndToken) {
    CanaryRig rig(ScriptedCanaryProjection::emitting({{0, {104, 105}}}));
    EXPECT_EQ(rig.manager->transcribe(countingSamples(16000)), "hello world");
    const auto decoderCalls = rig.decoder.calls();
    ASSERT_EQ(decoderCalls.size(), 3u);  // two tokens, then the end token
    std::vector<std::int32_t> expected = kPrompt;
    for (std::size_t step = 0; step < decoderCalls.size(); ++step) {
        EXPECT_EQ(decoderCalls[step].filledIds, expected) << step;
        EXPECT_TRUE(decoderCalls[step].maskContiguous) << step;
        // After the third call nothing is appended, because its result is the end token, which is
        // not fed back.
        if (step < 2) expected.push_back(step == 0 ? 104 : 105);
    }
    // The projection reads the position before the first free one.
    const auto projections = rig.projection.calls();
    ASSERT_EQ(projections.size(), 3u);
    for (std::size_t step = 0; step < projections.size(); ++step) {
        EXPECT_EQ(projections[step].position, projections[step].filled - 1);
        // `expected` now holds the full 12 ids, and its earlier entries did not change while it
        // grew. It can therefore be indexed for each step: position 9 is the last prompt token, 10
        // is 104 and 11 is 105.
        EXPECT_EQ(projections[step].lastToken, expected[static_cast<std::size_t>(projections[step].position)]);
    }
}

// The script does not emit the end token, so the sequence length alone stops decoding. The token
// count is the length minus the prompt size: 64 - 10 = 54, or 63 with a one-token prompt. A prompt
// that fills the sequence, whole or cut, leaves no free position and the decoder is not called.
TEST(CanaryManagerTest, TheDeclaredSequenceLengthBoundsAWindow) {
    struct Case {
        platform::ml::MultiArray::Shape inputShape;
        std::vector<std::int32_t> prompt;
        std::size_t tokens;
    };
    const std::vector<Case> cases{
        {{1, 64}, kPrompt, 54},
        {{1, 128}, kPrompt, 118},
        {{}, kPrompt, 118},  // no declared length: 128
        {{1, 10}, kPrompt, 0},
        {{1, 8}, kPrompt, 0},  // the prompt is cut to the length
        {{1, 64}, {4}, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ml::describeShape(c.inputShape));
        ScriptedDecoderOptions options;
        options.inputShape = c.inputShape;
        CanaryRig rig(always(20), {}, options, {}, {}, c.prompt);
        const std::string text = rig.manager->transcribe(countingSamples(100));
        const auto calls = rig.decoder.calls();
        EXPECT_EQ(calls.size(), c.tokens);
        if (c.tokens == 0) {
            EXPECT_EQ(text, "");
            // There is no last call to look at here, and `calls.back()` on an empty vector would
            // be undefined.
            continue;
        }
        const std::size_t length = c.inputShape.empty() ? 128 : static_cast<std::size_t>(c.inputShape.back());
        // The last call is made with one position free, and the token it yields takes that
        // position. Hence length - 1 filled ids, 63 for a length of 64.
        EXPECT_EQ(calls.back().filled, static_cast<std::int64_t>(length - 1));
        std::string expected;
        for (std::size_t i = 0; i < c.tokens; ++i) expected += i == 0 ? "w20" : " w20";
        EXPECT_EQ(text, expected);
    }
}

// The limit is inclusive: 1024 is accepted and 1025 refused. The empty call lists show that the
// refusal comes before the decoder or the projection has run.
TEST(CanaryManagerTest, ADeclaredSequenceLengthAboveTheBoundIsRefusedBeforeDecoding) {
    ScriptedDecoderOptions atBound;
    atBound.inputShape = {1, CanaryManager::maxDecoderSequenceLength};
    CanaryRig accepted(always(CanaryConfig::eosId), {}, atBound);
    EXPECT_EQ(CanaryManager::decoderSequenceLength(*accepted.manager->models().decoder), CanaryManager::maxDecoderSequenceLength);

    // The second length, 2 to the 40th, does not fit 32 bits, so the message also shows that the
    // declared value is carried through without being narrowed. The shift needs the 64-bit
    // operand; on a plain int it would be undefined.
    for (const std::int64_t length : {CanaryManager::maxDecoderSequenceLength + 1, std::int64_t{1} << 40}) {
        ScriptedDecoderOptions options;
        options.inputShape = {1, length};
        CanaryRig rig(always(20), {}, options);
        EXPECT_EQ(failureOf([&] { rig.manager->transcribe(countingSamples(100)); }),
                  "Canary decoder declares `input_ids` of length " + std::to_string(length) + ", more than 1024");
        EXPECT_TRUE(rig.decoder.calls().empty());
        EXPECT_TRUE(rig.projection.calls().empty());
    }
}

// Ties go to the lower index, and NaN loses to a number wherever it stands, even in first place.
// Positive infinity competes like other values. When nothing wins, as with NaN alone, negative
// infinities alone or an empty array, the result is 0, so callers get an index in each case.
TEST(CanaryManagerTest, TheFirstGreatestLogitWins) {
    const auto array = [](std::vector<float> values, MultiArrayDataType type = MultiArrayDataType::float32) {
        // The values lie along the last dimension of a [1, 1, n] array; for the empty case n is 0.
        MultiArray logits({1, 1, static_cast<std::int64_t>(values.size())}, type);
        for (std::size_t i = 0; i < values.size(); ++i) logits.setValue(i, values[i]);
        return logits;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float lowest = std::numeric_limits<float>::lowest();
    struct Case {
        std::vector<float> values;
        std::int64_t index;
    };
    const std::vector<Case> cases{
        {{0.5f, 2.0f, 1.0f, 2.0f}, 1},
        {{nan, 1.0f, nan, 3.0f}, 3},
        {{nan, nan}, 0},
        {{-inf, -inf, -inf}, 0},
        {{lowest, lowest, -1.0f}, 2},
        {{lowest, lowest}, 0},
        {{1.0f, inf, inf}, 1},
        {{}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CanaryManager::argmax(array(c.values)), c.index);
        if (!c.values.empty()) {
            // Half floats reach no lower than -65504, so `lowest` cannot keep its value here; the
            // expected index is the same nevertheless.
            EXPECT_EQ(CanaryManager::argmax(array(c.values, MultiArrayDataType::float16)), c.index);
        }
    }

    // Through the decoder: ids 25 and 21 tie, so 21 is generated.
    ScriptedProjectionOptions halves;
    halves.type = MultiArrayDataType::float16;
    CanaryRig rig(
        [nan](const canarytest::ProjectionCall& call) {
            // The prompt fills 10 positions, so the first call takes the branch below and
            // generates a word. The second call sees 11 and gets id 3, the <|endoftext|> entry,
            // which leaves a single word as the text.
            if (call.filled > 10) return std::vector<std::pair<std::int64_t, float>>{{3, 1.0f}};
            return std::vector<std::pair<std::int64_t, float>>{{25, 4.0f}, {21, 4.0f}, {30, nan}};
        },
        {}, {}, halves);
    EXPECT_EQ(rig.manager->transcribe(countingSamples(100)), "w21");
}

// Works on bare token lists, so the numbers need not be vocabulary ids. In the second case the run
// 7 8 9 10 is kept once and the 5 before it in `next` is dropped. In the case with two runs of
// four, choosing 1 2 3 4 would drop five tokens from each side, while 5 6 7 8 at the seam drops
// none.
TEST(CanaryManagerTest, SeamsJoinOnACommonRunOfFourOrMore) {
    struct Case {
        std::string name;
        Tokens previous, next, merged;
    };
    const std::vector<Case> cases{
        {"run of 3 joins", {1, 2, 3, 7, 8, 9}, {7, 8, 9, 10}, {1, 2, 3, 7, 8, 9, 7, 8, 9, 10}},
        {"run of 4 drops up to its end", {1, 2, 7, 8, 9, 10}, {5, 7, 8, 9, 10, 11}, {1, 2, 7, 8, 9, 10, 11}},
        {"empty previous", {}, {1, 2}, {1, 2}},
        {"empty next", {1, 2}, {}, {1, 2}},
        {"both empty", {}, {}, {}},
        // Of two runs of four, the one at the seam: a phrase said twice loses nothing between.
        {"run at the seam wins", {1, 2, 3, 4, 0, 5, 6, 7, 8}, {5, 6, 7, 8, 9, 1, 2, 3, 4, 10},
         {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 1, 2, 3, 4, 10}},
        // A longer run far from the seam loses to a shorter one at it.
        {"near run beats long far run", {1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10}, {7, 8, 9, 10, 11, 1, 2, 3, 4, 5, 6, 12},
         {1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 1, 2, 3, 4, 5, 6, 12}},
        // A window that ends inside a word: its pieces after the run give way to the whole word.
        {"cut word", {10, 11, 12, 13, 14, 15, 100, 101}, {12, 13, 14, 15, 31, 32, 33, 34},
         {10, 11, 12, 13, 14, 15, 31, 32, 33, 34}},
    };
    for (const Case& c : cases) EXPECT_EQ(CanaryManager::mergeTokens(c.previous, c.next), c.merged) << c.name;

    // Only the last 32 of previous and the first 32 of next are searched.
    Tokens previous{50, 51, 52, 53};
    // The 32 zeros push the run just outside the last 32 tokens of `previous`, and the 32 ones
    // below do the same at the front of `next`. With no run in reach, the result is both lists
    // whole.
    previous.insert(previous.end(), 32, 0);
    Tokens next(32, 1);
    next.insert(next.end(), {50, 51, 52, 53});
    Tokens joined = previous;
    joined.insert(joined.end(), next.begin(), next.end());
    EXPECT_EQ(CanaryManager::mergeTokens(previous, next), joined);

    // Of those, only as many as the 3 s the windows share can hold: a run ending 21 tokens
    // before the seam is no seam, one ending 20 before is.
    ASSERT_EQ(CanaryManager::mergeSearchTokens, 24u);
    Tokens far{50, 51, 52, 53};
    // 21 zeros leave the search with the last 24 tokens, 51 52 53 and the zeros. Only three tokens
    // of the run are in reach, one short of the minimum of four, so the lists are joined whole.
    far.insert(far.end(), 21, 0);
    const Tokens after{50, 51, 52, 53, 1};
    joined = far;
    joined.insert(joined.end(), after.begin(), after.end());
    EXPECT_EQ(CanaryManager::mergeTokens(far, after), joined);
    far.pop_back();
    // With one zero fewer the whole run is within the 24 tokens. `far` is kept up to 53, its 20
    // zeros are dropped and the 1 follows, which happens to equal `after`.
    EXPECT_EQ(CanaryManager::mergeTokens(far, after), after);
}

// 300000 samples make two windows, so the scripts are keyed 0 and 1. The counting samples are far
// from silent where the windows overlap, so the splice applies. In the first case 22 to 25 is the
// common run: 20 21 stay before it and 26 is added after it.
TEST(CanaryManagerTest, WindowsAreJoinedAtTheirSeamThenDecodedOnce) {
    CanaryRig rig(ScriptedCanaryProjection::emitting({{0, {20, 21, 22, 23, 24, 25}}, {1, {22, 23, 24, 25, 26}}}));
    EXPECT_EQ(rig.manager->transcribe(countingSamples(300000)), "w20 w21 w22 w23 w24 w25 w26");
    // The first window ends inside a word (w40 w41); the second hears it whole (w30).
    CanaryRig cut(ScriptedCanaryProjection::emitting({{0, {20, 21, 22, 23, 24, 25, 40, 41}}, {1, {22, 23, 24, 25, 30}}}));
    EXPECT_EQ(cut.manager->transcribe(countingSamples(300000)), "w20 w21 w22 w23 w24 w25 w30");

    // A phrase of the first window said again after the seam keeps everything between, though
    // it is longer than the run at the seam.
    CanaryRig twice(ScriptedCanaryProjection::emitting(
        {{0, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}}, {1, {26, 27, 28, 29, 31, 21, 22, 23, 24, 25, 32}}}));
    // Joining at the longer run, 21 to 25, would give w20 to w25 followed by w32 and lose the nine
    // tokens w26 to w29 and w26 to w31 around the seam.
    EXPECT_EQ(twice.manager->transcribe(countingSamples(300000)),
              "w20 w21 w22 w23 w24 w25 w26 w27 w28 w29 w31 w21 w22 w23 w24 w25 w32");

    CanaryRig silent(ScriptedCanaryProjection::emitting({{0, {20, 21}}}));
    EXPECT_EQ(silent.manager->transcribe(countingSamples(300000)), "w20 w21");  // the second window adds nothing
}

// The text of tokens that are all words ("w20" … "w59").
std::string canaryWords(const Tokens& tokens) {
    std::string text;
    for (const std::int64_t token : tokens) text += (text.empty() ? "w" : " w") + std::to_string(token);
    return text;
}

// The repeated four words are a trap. Matching the four that close the first window with the four
// that open the second drops nothing, yet it would say the middle of the seam twice: for 25 words,
// w24 to w40. The expected text rules that out.
TEST(CanaryManagerTest, ASeamLongerThanTheSearchKeepsEveryWordOnce) {
    // The windows share a seam of 26 to 40 words that opens and closes with the same four; the
    // search sees only 24 words of it on either side.
    for (const std::size_t seamLength : {25u, 26u, 30u, 36u, 40u}) {
        SCOPED_TRACE(seamLength);
        Tokens seam{20, 21, 22, 23};
        // Leaves room for the closing four words. For 40 words the middle runs from w24 to w55, so
        // 56 to 59 stay free to mark what lies outside the seam.
        for (std::int64_t word = 24; seam.size() + 4 < seamLength; ++word) seam.push_back(word);
        seam.insert(seam.end(), {20, 21, 22, 23});
        Tokens first{56, 57}, second = seam, said{56, 57};
        first.insert(first.end(), seam.begin(), seam.end());
        second.insert(second.end(), {58, 59});
        said.insert(said.end(), seam.begin(), seam.end());
        said.insert(said.end(), {58, 59});
        // At 40 words the two searches of 24 have 24 + 24 - 40 = 8 seam words in common, w36 to
        // w43, still enough for a run of four.
        CanaryRig rig(ScriptedCanaryProjection::emitting({{0, first}, {1, second}}));
        EXPECT_EQ(rig.manager->transcribe(countingSamples(300000)), canaryWords(said));
    }
}

// Text may be dropped as a repeat only where two neighbouring windows heard the same speech. The
// cases vary which windows yield tokens, then whether the samples they share hold sound.
TEST(CanaryManagerTest, AWindowIsSplicedOnlyAgainstTheWindowThatSharesItsAudio) {
    // Three windows: [0, 15 s), [12 s, 27 s), [24 s, 31.25 s).
    ASSERT_EQ(CanaryManager::windows(500000).size(), 3u);
    // The middle one silent: the third shares no audio with the first, so a phrase the first
    // ended with and the third begins with was said twice.
    CanaryRig silentMiddle(ScriptedCanaryProjection::emitting({{0, {20, 21, 40, 41, 42, 43}}, {2, {40, 41, 42, 43, 22, 23}}}));
    // Splicing the third window onto the first would find 40 to 43 at the seam and keep it once,
    // losing words that were spoken a second time.
    EXPECT_EQ(silentMiddle.manager->transcribe(countingSamples(500000)), "w20 w21 w40 w41 w42 w43 w40 w41 w42 w43 w22 w23");
    // Each seam spoken: each window joins the one before at their common run.
    CanaryRig spoken(ScriptedCanaryProjection::emitting(
        {{0, {20, 21, 40, 41, 42, 43}}, {1, {40, 41, 42, 43, 24, 25, 26, 27}}, {2, {24, 25, 26, 27, 28}}}));
    EXPECT_EQ(spoken.manager->transcribe(countingSamples(500000)), "w20 w21 w40 w41 w42 w43 w24 w25 w26 w27 w28");
    // The first window silent: the second comes whole and the third joins it.
    CanaryRig silentFirst(ScriptedCanaryProjection::emitting({{1, {40, 41, 42, 43, 24}}, {2, {40, 41, 42, 43, 24, 25}}}));
    // An empty result on the left does not block the later seam: 40 to 43 and 24 are common to the
    // second and third windows and appear once, followed by w25.
    EXPECT_EQ(silentFirst.manager->transcribe(countingSamples(500000)), "w40 w41 w42 w43 w24 w25");
    // Every window silent, or the last one only.
    CanaryRig allSilent(ScriptedCanaryProjection::emitting({}));
    EXPECT_EQ(allSilent.manager->transcribe(countingSamples(500000)), "");
    CanaryRig silentLast(ScriptedCanaryProjection::emitting({{0, {20, 21, 40, 41, 42, 43}}, {1, {40, 41, 42, 43, 24}}}));
    EXPECT_EQ(silentLast.manager->transcribe(countingSamples(500000)), "w20 w21 w40 w41 w42 w43 w24");

    // A pause over the 3 s the first two windows share: what the second has in common with the
    // first was said again after it, with new words first or without.
    std::vector<float> paused = seamtest::voiceAt(500000, -20);
    // Clears exactly the samples 192000 to 240000 that the first two windows share. The second and
    // third share 384000 to 432000, which keeps its voice, so that seam can still be spliced.
    std::fill(paused.begin() + 192000, paused.begin() + 240000, 0.0f);
    CanaryRig again(ScriptedCanaryProjection::emitting({{0, {20, 21, 40, 41, 42, 43}}, {1, {40, 41, 42, 43, 24}}}));
    EXPECT_EQ(again.manager->transcribe(paused), "w20 w21 w40 w41 w42 w43 w40 w41 w42 w43 w24");
    CanaryRig newFirst(ScriptedCanaryProjection::emitting(
        {{0, {20, 21, 40, 41, 42, 43}}, {1, {30, 31, 32, 40, 41, 42, 43, 24, 25, 26, 27}}, {2, {24, 25, 26, 27, 28}}}));
    // Both rules show in one text: 40 to 43 appear twice because of the pause, while 24 to 27
    // appear once because the later seam has speech.
    EXPECT_EQ(newFirst.manager->transcribe(paused),
              "w20 w21 w40 w41 w42 w43 w30 w31 w32 w40 w41 w42 w43 w24 w25 w26 w27 w28");
    // A word in the shared audio makes it a seam.
    const std::vector<float> word = seamtest::voiceAt(4800, -20);
    // Puts 0.3 s of voice at 13.125 s, inside the shared stretch. It changes `paused` for good, so
    // the cases that need the full pause have to run before it.
    std::copy(word.begin(), word.end(), paused.begin() + 210000);
    CanaryRig wordInPause(ScriptedCanaryProjection::emitting({{0, {20, 21, 40, 41, 42, 43}}, {1, {40, 41, 42, 43, 24}}}));
    EXPECT_EQ(wordInPause.manager->transcribe(paused), "w20 w21 w40 w41 w42 w43 w24");
}

// The scripted tokens are the same in each row, so a change in the text can come only from how the
// shared samples compare with the rest of the recording. Speech there makes the four words one
// utterance; otherwise they are kept as said twice.
TEST(CanaryManagerTest, TheSharedAudioIsHeardAgainstTheRecordingsOwnLevel) {
    // Two windows sharing [12 s, 15 s); the second begins with the four words the first ends with.
    ASSERT_EQ(CanaryManager::windows(300000), (std::vector<Window>{{0, 240000}, {192000, 300000}}));
    const std::string once = "w20 w21 w40 w41 w42 w43 w24";
    const std::string saidAgain = "w20 w21 w40 w41 w42 w43 w40 w41 w42 w43 w24";
    for (const seamtest::SeamLevelCase& row : seamtest::seamLevelCases(300000, 192000, 240000)) {
        SCOPED_TRACE(row.name);
        CanaryRig rig(ScriptedCanaryProjection::emitting({{0, {20, 21, 40, 41, 42, 43}}, {1, {40, 41, 42, 43, 24}}}));
        EXPECT_EQ(rig.manager->transcribe(row.audio), row.sharedSpeech ? once : saidAgain);
    }
}

// Calls the detokenizer directly, so no network runs. Removing 102 leaves its own blank and the
// one before "world", hence two blanks. At the start of the text the blank is gone. Token 103
// stays as text because of the bar between its delimiters.
TEST(CanaryManagerTest, ControlTokensAreRemoved) {
    struct Case {
        Tokens tokens;
        std::string text;
    };
    const std::vector<Case> cases{
        {{100, 104, 105}, "hello world"},        // "<|en|> hello world"
        {{104, 101, 105}, "hello world"},        // "hello<|pnc|> world"
        {{104, 102, 105}, "hello  world"},       // the blanks around a control token stay
        {{104, 106, 103}, "hello,<|a|b|>"},      // no bar inside a control token
        {{100, 101}, ""},
        {{3}, ""},
    };
    CanaryRig rig(always(CanaryConfig::eosId));
    for (const Case& c : cases) EXPECT_EQ(rig.manager->detokenize(c.tokens), c.text);
}

// Each case switches off one output and leaves the other networks at their defaults, so the
// message must name the stage that failed. A missing processed length is reported under the name
// `processed` as well.
TEST(CanaryManagerTest, AMissingOutputIsNamed) {
    struct Case {
        std::string name;
        ScriptedPreprocessorOptions preprocessor;
        ScriptedEncoderOptions encoder;
        ScriptedDecoderOptions decoder;
        ScriptedProjectionOptions projection;
        std::string message;
    };
    // Starts five cases with default options; the assignments below then change one flag in each.
    std::vector<Case> cases(5);
    cases[0].preprocessor.producesProcessed = false;
    cases[0].message = "Canary preprocessor produced no `processed`";
    cases[1].preprocessor.producesProcessedLength = false;
    cases[1].message = "Canary preprocessor produced no `processed`";
    cases[2].encoder.producesEncoder = false;
    cases[2].message = "Canary encoder produced no `encoder`";
    cases[3].decoder.producesDecoder = false;
    cases[3].message = "Canary decoder produced no `decoder`";
    cases[4].projection.producesLogits = false;
    cases[4].message = "Canary projection produced no `logits`";
    for (const Case& c : cases) {
        CanaryRig rig(always(20), c.encoder, c.decoder, c.projection, c.preprocessor);
        EXPECT_EQ(failureOf([&] { rig.manager->transcribe(countingSamples(300000)); }), c.message);
    }
}

// The shape is checked for rank and for each size that is read, so one frame, one position or one
// feature too few is refused instead of being read past its end. The expected decoder length, 128,
// is the sequence length of the scripted decoder.
TEST(CanaryManagerTest, OutputsSmallerThanWhatIsReadAreRefused) {
    struct Case {
        std::optional<platform::ml::MultiArray::Shape> encoder;
        std::optional<platform::ml::MultiArray::Shape> decoder;
        std::string message;
    };
    const std::vector<Case> cases{
        {platform::ml::MultiArray::Shape{1, 1024}, std::nullopt,
         "Canary encoder output `encoder` has shape [1, 1024], expected [1, 1024, 188]"},
        {platform::ml::MultiArray::Shape{1, 1024, 187}, std::nullopt,
         "Canary encoder output `encoder` has shape [1, 1024, 187], expected [1, 1024, 188]"},
        {platform::ml::MultiArray::Shape{1, 1023, 188}, std::nullopt,
         "Canary encoder output `encoder` has shape [1, 1023, 188], expected [1, 1024, 188]"},
        {std::nullopt, platform::ml::MultiArray::Shape{128, 1024},
         "Canary decoder output `decoder` has shape [128, 1024], expected [1, 128, 1024]"},
        {std::nullopt, platform::ml::MultiArray::Shape{1, 127, 1024},
         "Canary decoder output `decoder` has shape [1, 127, 1024], expected [1, 128, 1024]"},
        {std::nullopt, platform::ml::MultiArray::Shape{1, 128, 1000},
         "Canary decoder output `decoder` has shape [1, 128, 1000], expected [1, 128, 1024]"},
    };
    for (const Case& c : cases) {
        ScriptedEncoderOptions encoder;
        if (c.encoder) encoder.shape = *c.encoder;
        ScriptedDecoderOptions decoder;
        // An empty optional leaves the scripted decoder with its own output shape, so an encoder
        // case fails for the encoder alone.
        decoder.outputShape = c.decoder;
        CanaryRig rig(always(20), encoder, decoder);
        EXPECT_EQ(failureOf([&] { rig.manager->transcribe(countingSamples(100)); }), c.message);
    }
    // Larger outputs are read where they hold the values.
    ScriptedEncoderOptions wide;
    // Spare features and frames change the distance between neighbouring values. The 5 in frame 5
    // checked below shows that values are located by the array's own layout and not by the 1024 x
    // 188 that is needed.
    wide.shape = {1, 1030, 200};
    ScriptedDecoderOptions longer;
    longer.outputShape = platform::ml::MultiArray::Shape{1, 130, 1100};
    CanaryRig rig(ScriptedCanaryProjection::emitting({{0, {104}}}), wide, longer);
    EXPECT_EQ(rig.manager->transcribe(countingSamples(100)), "hello");
    EXPECT_EQ(rig.decoder.calls()[0].frame5[0], 5.0f);
}

// The tone is half a second at 16 kHz, already mono, so 8000 samples must arrive unchanged in
// number and form one window. For a missing file the test asks for an exception but does not fix
// its type.
TEST(CanaryManagerTest, AFileIsReadAtSixteenKilohertz) {
    CanaryRig rig(ScriptedCanaryProjection::emitting({{0, {104}}}));
    const fs::path file = rig.temp.path() / "speech.wav";
    platform::testaudio::writeAudioFile(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1,
                                        platform::testaudio::tone(440, 16000, 8000));
    EXPECT_EQ(rig.manager->transcribe(file), "hello");
    ASSERT_EQ(rig.preprocessor.calls().size(), 1u);
    EXPECT_EQ(rig.preprocessor.calls()[0].audioLength, 8000);
    EXPECT_ANY_THROW(rig.manager->transcribe(rig.temp.path() / "missing.wav"));
}

TEST(CanaryManagerTest, APromptNeedsAToken) {
    CanaryRig rig(always(CanaryConfig::eosId));
    // The models are copied out of the rig's manager, which stays intact, as the check of its
    // prompt afterwards confirms.
    EXPECT_THROW(CanaryManager(rig.manager->models(), {}), std::invalid_argument);
    EXPECT_EQ(rig.manager->prompt(), kPrompt);
}

}  // namespace
}  // namespace coravox
