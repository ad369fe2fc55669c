/*
 * Exercises the streaming helpers with plain vectors, a synthetic tone and a small vocabulary
 * written to a temporary folder. Besides the normal results it pins what the caller's buffers hold
 * after a failure: padded samples after a failed flush, unchanged samples after a failed
 * conversion.
 */
#include "engine/foundation/streaming_asr_utils.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/audio/testing/test_audio.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

TEST(StreamingAsrUtilsTest, ProcessRemainingAudioFlushesOnePaddedChunk) {
    struct Case {
        const char* name;
        std::size_t held;
        std::int64_t chunkSamples;
        bool processed;
        std::size_t chunkLength;
    };
    // The held counts lie at zero, below, at and above the chunk size of 400, so each branch of
    // the flush is reached.
    const std::vector<Case> cases = {
        {"empty buffer", 0, 400, false, 0},
        {"short buffer padded with zeros", 100, 400, true, 400},
        {"exactly one chunk", 400, 400, true, 400},
        {"longer than a chunk: the rest is dropped", 900, 400, true, 400},
    };
    for (const auto& c : cases) {
        // Samples of 0.5 can be told apart from the zeros added as padding.
        std::vector<float> buffer(c.held, 0.5f);
        std::vector<std::vector<float>> chunks;
        // The callback copies the span, which views the buffer that is cleared as soon as the
        // callback returns.
        const bool result = StreamingAsrUtils::processRemainingAudio(
            buffer, c.chunkSamples, [&](std::span<const float> chunk) { chunks.emplace_back(chunk.begin(), chunk.end()); });
        EXPECT_EQ(result, c.processed) << c.name;
        EXPECT_TRUE(buffer.empty()) << c.name;
        ASSERT_EQ(chunks.size(), c.processed ? 1u : 0u) << c.name;
        if (!c.processed) continue;
        ASSERT_EQ(chunks[0].size(), c.chunkLength) << c.name;
        // Everything before this index must be held audio and everything after it padding: 100
        // held samples give 100 of 0.5 and then 300 zeros.
        const std::size_t real = std::min(c.held, c.chunkLength);
        for (std::size_t i = 0; i < c.chunkLength; ++i) {
            ASSERT_EQ(chunks[0][i], i < real ? 0.5f : 0.0f) << c.name << " " << i;
        }
    }

    // A failing routine passes its error on; the buffer keeps its padding.
    std::vector<float> buffer(100, 0.5f);
    EXPECT_THROW(StreamingAsrUtils::processRemainingAudio(
                     buffer, 400, [](std::span<const float>) { throw std::runtime_error("decoder failed"); }),
                 std::runtime_error);
    // Padding happens before the callback runs, so the 100 samples have become 400 by the time it
    // throws.
    EXPECT_EQ(buffer.size(), 400u);
}

TEST(StreamingAsrUtilsTest, ResetSharedStateAndAppendAudio) {
    std::vector<float> audio = {1, 2, 3};
    std::vector<std::int64_t> tokens = {7, 8};
    std::int64_t chunks = 5;
    StreamingAsrUtils::resetSharedState(audio, tokens, chunks);
    EXPECT_TRUE(audio.empty());
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(chunks, 0);

    const AudioConverter converter;
    // A sample already present shows that appendAudio adds to the end and does not replace.
    std::vector<float> accumulated = {9.0f};
    const auto samples = platform::testaudio::tone(300, 48000, 4800);
    auto buffer = *platform::PcmBuffer::make(
        *platform::AudioFormat::make(platform::AudioCommonFormat::pcmFormatFloat32, 48000, 2, false), 4800);
    // Both channels carry the same tone, so the stereo buffer has the same signal on each side.
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData(0));
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData(1));
    buffer.setFrameLength(4800);
    StreamingAsrUtils::appendAudio(buffer, converter, accumulated);
    // 4800 frames at 48000 Hz last 0.1 s, which makes 1600 samples at 16000 Hz; the one already
    // there brings it to 1601.
    ASSERT_EQ(accumulated.size(), 1601u);
    EXPECT_EQ(accumulated[0], 9.0f);

    // A failed conversion changes nothing.
    auto integers = *platform::PcmBuffer::make(
        *platform::AudioFormat::make(platform::AudioCommonFormat::pcmFormatInt16, 48000, 3, false), 10);
    integers.setFrameLength(10);
    // The three-channel integer buffer is one the converter refuses; the size check after it shows
    // that nothing was appended.
    EXPECT_THROW(StreamingAsrUtils::appendAudio(integers, converter, accumulated), AudioConverterError);
    EXPECT_EQ(accumulated.size(), 1601u);
}

TEST(StreamingAsrUtilsTest, DecodeTokensIsTheTokenizersDecoding) {
    testsupport::TempDir dir;
    std::ofstream(dir.path() / "vocab.json") << R"({"1": "\u2581Dob", "2": "r\u00fd", "3": "\u2581den", "4": "."})";
    const Tokenizer tokenizer(dir.path() / "vocab.json");
    // Id 99 is not in the vocabulary and adds nothing to the text. The U+2581 marks become spaces,
    // except the one at the very start.
    const std::vector<std::int64_t> ids = {1, 2, 3, 4, 99};
    EXPECT_EQ(StreamingAsrUtils::decodeTokens(ids, tokenizer), tokenizer.decode(ids));
    EXPECT_EQ(StreamingAsrUtils::decodeTokens(ids, tokenizer), "Dobrý den.");
}

}  // namespace
}  // namespace coravox
