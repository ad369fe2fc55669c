/*
 * Runs EmbeddingExtractor against a synthetic model that records the waveform and mask of each
 * prediction, so the tests can check what the model was fed as well as what came back. Its answer
 * depends on the audio level under the mask: 0.2 gives voiceEmbedding(20), 0.4 gives
 * voiceEmbedding(40). A returned embedding therefore also shows that the right mask met the right
 * audio. The cases cover skipped masks, short, full, long and empty audio, output shapes, and
 * failures before or during the model runs.
 */
#include "engine/diarization/online/embedding_extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "engine/diarization/online/testing/synthetic_embedding_model.h"
#include "engine/foundation/core/diarizer_error.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/ml/ml_error.h"
#include "tests/support/thrown_by.h"

namespace coravox::embedding_extractor_test {
namespace {

using diarizationtest::SyntheticEmbeddingModel;
using diarizationtest::SyntheticEmbeddingOptions;

// With 589 frames over 160000 samples, one frame spans about 271.6 samples.
constexpr std::size_t kFrames = 589;
constexpr std::size_t kWindow = 160000;

// A mask that is 1 over frames [begin, end).
std::vector<float> maskOver(std::size_t begin, std::size_t end, std::size_t frames = kFrames) {
    // Needs begin <= end <= frames, as nothing is checked here. The mask sums to end - begin,
    // which makes it easy to place on either side of an activity threshold: maskOver(10, 22) sums
    // to 12.
    std::vector<float> mask(frames, 0.0f);
    std::fill(mask.begin() + static_cast<std::ptrdiff_t>(begin), mask.begin() + static_cast<std::ptrdiff_t>(end), 1.0f);
    return mask;
}

// Audio at `level` over the first half of the window and `otherLevel` over the second.
std::vector<float> twoLevelWindow(float level, float otherLevel) {
    // The level changes at sample 80000, which is frame 294.5. Masks that end by frame 294 cover
    // only the first level, and masks from frame 295 on cover only the second.
    std::vector<float> audio(kWindow, otherLevel);
    std::fill(audio.begin(), audio.begin() + kWindow / 2, level);
    return audio;
}

TEST(EmbeddingExtractor, LogsThatItIsReady) {
    // The tap has to exist before the extractor, because the message is logged in the constructor.
    ScopedAppLogTap tap("EmbeddingExtractor");
    SyntheticEmbeddingModel model;
    const EmbeddingExtractor extractor(model.model());
    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              std::vector<std::string>{"EmbeddingExtractor ready with ANE memory optimizer"});
    EXPECT_EQ(extractor.logger().category(), "EmbeddingExtractor");
    EXPECT_EQ(extractor.wespeakerModel(), model.model());
}

TEST(EmbeddingExtractor, NoMasksGiveNothingWithoutRunningTheModel) {
    SyntheticEmbeddingModel model;
    const EmbeddingExtractor extractor(model.model());
    EXPECT_TRUE(extractor.getEmbeddings(twoLevelWindow(0.2f, 0.4f), {}, 10.0f).empty());
    EXPECT_EQ(model.predictionCount(), 0u);
}

TEST(EmbeddingExtractor, MasksUnderTheThresholdGiveZerosWithoutAModelRun) {
    SyntheticEmbeddingModel model;
    const EmbeddingExtractor extractor(model.model());
    // Sums 12, 3 and 10: the first over the 0.2 half, the last over the 0.4 half.
    const std::vector<std::vector<float>> masks{maskOver(10, 22), maskOver(100, 103), maskOver(400, 410)};
    // With a threshold of 10, the mask summing to 3 is skipped, while the one summing to exactly
    // 10 still runs because the comparison is a strict less-than.
    const auto embeddings = extractor.getEmbeddings(twoLevelWindow(0.2f, 0.4f), masks, 10.0f);

    ASSERT_EQ(embeddings.size(), 3u);
    EXPECT_EQ(embeddings[0], SyntheticEmbeddingModel::voiceEmbedding(20));
    EXPECT_EQ(embeddings[1], std::vector<float>(256, 0.0f));
    EXPECT_EQ(embeddings[2], SyntheticEmbeddingModel::voiceEmbedding(40));
    ASSERT_EQ(model.predictionCount(), 2u);
    const auto calls = model.calls();
    EXPECT_EQ(std::vector<float>(calls[0].maskRow(0).begin(), calls[0].maskRow(0).end()), masks[0]);
    // The second recorded call belongs to the third mask, since the skipped one made no call. The
    // equality also shows that nothing of the first mask is left in the reused buffer.
    EXPECT_EQ(std::vector<float>(calls[1].maskRow(0).begin(), calls[1].maskRow(0).end()), masks[2]);
    for (const auto& call : calls) {
        // The model takes a batch of three rows but only row 0 carries data; with a full window of
        // audio the other two must stay zero.
        for (std::size_t row : {1u, 2u}) {
            EXPECT_TRUE(std::ranges::all_of(call.maskRow(row), [](float v) { return v == 0; }));
            EXPECT_TRUE(std::ranges::all_of(call.waveformRow(row), [](float v) { return v == 0; }));
        }
    }
}

TEST(EmbeddingExtractor, ShortAudioAndItsMaskRepeatInStep) {
    SyntheticEmbeddingModel model;
    const EmbeddingExtractor extractor(model.model());
    std::vector<float> audio(40000);
    // A ramp makes every sample different, so a repeat that started at the wrong offset would be
    // noticed.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(i) / 40000.0f;
    std::vector<float> mask(kFrames);
    for (std::size_t f = 0; f < kFrames; ++f) mask[f] = static_cast<float>(f % 7) / 7.0f;

    ASSERT_EQ(extractor.getEmbeddings(audio, {mask}, 1.0f).size(), 1u);
    ASSERT_EQ(model.predictionCount(), 1u);
    const auto call = model.calls().front();
    const auto waveform = call.waveformRow(0);
    // 40000 samples fit the window four times. The fill doubles what is there, from 40000 to 80000
    // and then to 160000.
    for (std::size_t i = 0; i < kWindow; ++i) ASSERT_EQ(waveform[i], audio[i % audio.size()]) << "sample " << i;

    // The real audio covers 147.25 frames; adding half a window before the division gives 147.75,
    // which is cut to 147.
    constexpr std::size_t effective = 147;  // (40000 × 589 + 80000) / 160000
    EXPECT_EQ(EmbeddingExtractor::effectiveMaskLength(audio.size(), kFrames), effective);
    const auto maskRow = call.maskRow(0);
    for (std::size_t f = 0; f < kFrames; ++f) ASSERT_EQ(maskRow[f], mask[f % effective]) << "frame " << f;
}

TEST(EmbeddingExtractor, AFullWindowIsUsedAsItIsAndLongerAudioSpillsIntoTheUnreadRows) {
    struct Case {
        std::size_t samples;
    };
    for (const Case c : {Case{kWindow}, Case{kWindow + 40000}}) {
        SyntheticEmbeddingModel model;
        const EmbeddingExtractor extractor(model.model());
        std::vector<float> audio(c.samples);
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(i % 1000) / 1000.0f;
        std::vector<float> mask(kFrames);
        for (std::size_t f = 0; f < kFrames; ++f) mask[f] = static_cast<float>(f % 5);

        extractor.getEmbeddings(audio, {mask}, 1.0f);
        const auto call = model.calls().at(0);
        // The three rows lie one after another, so a flat copy describes both cases. Of 200000
        // samples, the last 40000 land at the start of row 1 and the rest of the buffer stays
        // zero.
        std::vector<float> expected(3 * kWindow, 0.0f);
        std::copy(audio.begin(), audio.end(), expected.begin());
        EXPECT_EQ(call.waveform, expected) << c.samples;
        EXPECT_EQ(std::vector<float>(call.maskRow(0).begin(), call.maskRow(0).end()), mask) << c.samples;
    }
}

TEST(EmbeddingExtractor, EmptyAudioLeavesWaveformAndMaskZero) {
    SyntheticEmbeddingModel model;
    const EmbeddingExtractor extractor(model.model());
    // The mask sums to 589 and so passes the threshold, and the model does run. No sample is real,
    // so the effective length is 0 and nothing is copied from the mask.
    const auto embeddings = extractor.getEmbeddings({}, {std::vector<float>(kFrames, 1.0f)}, 10.0f);
    ASSERT_EQ(model.predictionCount(), 1u);
    const auto call = model.calls().front();
    EXPECT_TRUE(std::ranges::all_of(call.waveform, [](float v) { return v == 0; }));
    EXPECT_TRUE(std::ranges::all_of(call.mask, [](float v) { return v == 0; }));
    EXPECT_EQ(embeddings, std::vector<std::vector<float>>{std::vector<float>(256, 0.0f)});
}

TEST(EmbeddingExtractor, EffectiveMaskLengthRoundsToTheNearestFrame) {
    struct Case {
        std::size_t samples;
        std::size_t frames;
        std::size_t expected;
    };
    // The step from 0 to 1 lies between 135 samples (79515 + 80000 is below 160000) and 136 (80104
    // + 80000 is above it). 80000 samples cover exactly 294.5 frames, which rounds up to 295.
    for (const Case c : {Case{0, 589, 0}, Case{135, 589, 0}, Case{136, 589, 1}, Case{40000, 589, 147},
                         Case{80000, 589, 295}, Case{159999, 589, 589}, Case{160000, 589, 589},
                         Case{1000000, 589, 589}, Case{80000, 0, 0}}) {
        EXPECT_EQ(EmbeddingExtractor::effectiveMaskLength(c.samples, c.frames), c.expected)
            << c.samples << " samples, " << c.frames << " frames";
    }
}

TEST(EmbeddingExtractor, ReadsTheFirst256RowMajorValuesOrZerosWhenThereAreFewer) {
    struct Case {
        std::string outputName;
        platform::ml::MultiArray::Shape shape;
        bool padded;
        bool expectVoice;
    };
    // What counts is the total number of values, not the last dimension: {3, 100} holds 300 and is
    // read across rows, {2, 128} holds exactly 256, while {1, 128} and {2, 100} fall short and
    // give zeros. An output under another name counts as absent. Padded cases check that padding
    // is not taken for values.
    for (const auto& c : {Case{"embedding", {3, 256}, false, true}, Case{"embedding", {1, 256}, false, true},
                          Case{"embedding", {1, 1, 256}, false, true}, Case{"embedding", {3, 100}, false, true},
                          Case{"embedding", {3, 256}, true, true}, Case{"embedding", {3, 100}, true, true},
                          Case{"embedding", {2, 128}, true, true}, Case{"other", {3, 256}, false, false},
                          Case{"embedding", {1, 128}, false, false}, Case{"embedding", {2, 100}, true, false}}) {
        SyntheticEmbeddingOptions options;
        options.outputName = c.outputName;
        options.outputShape = c.shape;
        options.paddedOutput = c.padded;
        SyntheticEmbeddingModel model(options);
        const EmbeddingExtractor extractor(model.model());
        const auto embeddings = extractor.getEmbeddings(std::vector<float>(kWindow, 0.3f), {maskOver(0, 20)}, 10.0f);
        ASSERT_EQ(embeddings.size(), 1u);
        EXPECT_EQ(embeddings[0],
                  c.expectVoice ? SyntheticEmbeddingModel::voiceEmbedding(30) : std::vector<float>(256, 0.0f))
            << c.outputName << " " << platform::ml::describeShape(c.shape) << (c.padded ? " padded" : "");
    }
}

TEST(EmbeddingExtractor, AFailedPredictionEndsTheCall) {
    SyntheticEmbeddingOptions options;
    // The index counts from zero: the first mask's prediction succeeds and the second one fails.
    // The count of 2 below includes the failed run, and the first embedding is lost with the
    // exception.
    options.failingCall = 1;
    SyntheticEmbeddingModel model(options);
    const EmbeddingExtractor extractor(model.model());
    const auto error = testsupport::thrownBy<platform::ml::MLError>(
        [&] { extractor.getEmbeddings(twoLevelWindow(0.2f, 0.4f), {maskOver(0, 20), maskOver(300, 320)}, 10.0f); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::predictionFailed);
    EXPECT_EQ(model.predictionCount(), 2u);
}

TEST(EmbeddingExtractor, MasksOfAnotherLengthThanTheFirstAreRefusedBeforeAnyRun) {
    SyntheticEmbeddingModel model;
    const EmbeddingExtractor extractor(model.model());
    // One frame short, one frame too many, and an empty mask.
    for (std::size_t other : {kFrames - 1, kFrames + 1, std::size_t{0}}) {
        const auto error = testsupport::thrownBy<DiarizerError>([&] {
            extractor.getEmbeddings(twoLevelWindow(0.2f, 0.4f), {maskOver(0, 20), std::vector<float>(other, 1.0f)}, 1.0f);
        });
        EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
        EXPECT_EQ(std::string(error.what()), "Processing failed: Every speaker mask must have 589 frames, like the "
                                             "first, but one has " + std::to_string(other));
    }
    // The first mask was valid each time, so a count of zero proves that all lengths are compared
    // before the first prediction.
    EXPECT_EQ(model.predictionCount(), 0u);
}

}  // namespace
}  // namespace coravox::embedding_extractor_test
