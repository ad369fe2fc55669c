/*
 * Checks the toy Sortformer model through the same runMainModel call that the real pipeline types
 * offer, so shapes, valid lengths and probabilities are tested together. One test turns a
 * synthetic voice into mel frames and expects only that voice's slot to be active. Another sets
 * the free option and expects zeros whatever the input holds. The last pins the helpers for frame
 * counts and geometry metadata.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/diarization-streaming/sortformer_models.h"
#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"
#include "engine/diarization-streaming/testing/toy_sortformer_model.h"
#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "engine/diarization-streaming/sortformer_config.h"

namespace coravox::sortformertest {
namespace {

TEST(ToySortformerModelTest, AVoicesMelFramesMakeItsSlotActiveInTheChunkRows) {
    const SortformerConfig config = SortformerConfig::default_();
    SortformerModels models(config, makeToySortformerModel(config), 0.0);
    AudioMelSpectrogram mel = defaults::makeMelSpectrogram();
    for (std::int64_t slot = 0; slot < kToyBandGroups; ++slot) {
        SCOPED_TRACE(slot);
        // 112 mel frames of the voice, from its steady part.
        const auto features =
            mel.computeFlatTransposed(voice(slot, 20000, 0.5f), 0.0f, AudioMelSpectrogram::PaddingMode::center,
                                      std::nullopt);
        // The mel data is flat with 128 values per frame, so this drops the first 4 frames and
        // copies the next 112. The spectrogram must therefore hold at least 116 frames.
        const std::vector<float> chunk(features.mel.begin() + 4 * 128, features.mel.begin() + (4 + 112) * 128);
        // Only 100 of the 112 frames are declared valid: 100 / 8 rounds up to 13 rows, while the
        // chunk has room for 112 / 8 = 14. Row 13 must therefore be zero, not the inactive
        // probability. With the other inputs empty, the chunk's rows start at index 0 of the
        // predictions.
        const auto output = models.runMainModel(chunk, 100, {}, 0, {}, 0, config);
        EXPECT_EQ(output.chunkLength, 13);
        for (std::int64_t row = 0; row < 14; ++row) {
            for (std::int64_t k = 0; k < 4; ++k) {
                const float p = output.predictions[static_cast<std::size_t>(row * 4 + k)];
                if (row >= 13) {
                    EXPECT_EQ(p, 0.0f);
                } else {
                    EXPECT_EQ(p, k == slot ? kToyActiveProbability : kToyInactiveProbability) << row;
                }
            }
        }
    }
}

TEST(ToySortformerModelTest, TheFreeModelAnswersZerosOfTheRightShapeAndLength) {
    const SortformerConfig config = SortformerConfig::efficientV2_1();
    ToySortformerOptions options;
    options.free = true;
    SortformerModels models(config, makeToySortformerModel(config, options), 0.0);
    const std::vector<float> chunk(264 * 128, 3.0f);
    const auto output = models.runMainModel(chunk, 250, std::vector<float>(512, 1.0f), 1, {}, 0, config);
    EXPECT_EQ(output.chunkLength, 32);
    // The row count is fixed by the config, not by how much context was passed: 188 + 40 + 33 =
    // 261 rows of 4, where 33 is 264 / 8. The valid length still follows the input, 250 / 8
    // rounded up to 32.
    EXPECT_EQ(output.predictions, std::vector<float>((188 + 40 + 33) * 4, 0.0f));
    EXPECT_EQ(output.chunkEmbeddings, std::vector<float>(33 * 512, 0.0f));
}

TEST(ToySortformerModelTest, ChunkFramesRoundUpAndStayWithinTheChunk) {
    const SortformerConfig config = SortformerConfig::default_();
    // Eight mel frames make one output frame, rounded up and held within 0 to 14: 9 gives 2, while
    // 500 would give 63 and is capped at 14.
    for (const auto& [length, frames] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {-3, 0}, {0, 0}, {1, 1}, {8, 1}, {9, 2}, {112, 14}, {500, 14}}) {
        EXPECT_EQ(toySortformerChunkFrames(config, length), frames) << length;
    }
    EXPECT_EQ(toyGeometryMetadata(SortformerConfig::highContextV2()),
              (std::map<std::string, std::string>{{"chunk_len", "340"},
                                                  {"chunk_left_context", "1"},
                                                  {"chunk_right_context", "40"},
                                                  {"fifo_len", "40"},
                                                  {"spkcache_len", "188"}}));
}

}  // namespace
}  // namespace coravox::sortformertest
