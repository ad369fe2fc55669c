/*
 * Runs the buffer helpers on small signals and compares what reaches the callback, or the caller's
 * vectors, with hand-worked results. The flush test is table-driven: each case lists the windows
 * it expects by first sample and real length, and two failing callbacks then show what stays in
 * the buffer. The other tests use a real AudioConverter and a real Tokenizer, the latter on a
 * vocabulary written to a temporary directory.
 */
#include "engine/streaming/common/streaming_asr_utils.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/audio/testing/test_audio.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

TEST(StreamingAsrUtilsTest, ProcessRemainingAudioFlushesEveryWindowThenThePaddedRest) {
    struct Window {
        std::size_t first;  // sample index of the window's first sample
        std::size_t real;   // samples of audio before the padding
    };
    struct Case {
        const char* name;
        std::size_t held;
        std::int64_t chunkSamples, shiftSamples;
        std::vector<Window> windows;
    };
    // The windows follow from held, chunk and shift. In the last case 700 samples lose 160 twice,
    // 700 to 540 to 380, so the third window starts at 320 and has 380 real samples and 20 zeros.
    const std::vector<Case> cases = {
        {"empty buffer", 0, 400, 400, {}},
        {"short buffer padded with zeros", 100, 400, 400, {{0, 100}}},
        {"exactly one chunk", 400, 400, 400, {{0, 400}}},
        {"longer than a chunk: every sample is processed", 900, 400, 400, {{0, 400}, {400, 400}, {800, 100}}},
        {"overlapping windows move by the shift", 700, 400, 160, {{0, 400}, {160, 400}, {320, 380}}},
    };
    for (const auto& c : cases) {
        std::vector<float> buffer(c.held);
        // Samples count from 1, so each value tells its position and no real sample can pass for a
        // padding zero.
        for (std::size_t i = 0; i < c.held; ++i) buffer[i] = static_cast<float>(i + 1);
        std::vector<std::vector<float>> chunks;
        // The callback copies each span, because it points into the buffer, which is erased or
        // cleared after the call.
        const bool result = StreamingAsrUtils::processRemainingAudio(
            buffer, c.chunkSamples, c.shiftSamples,
            [&](std::span<const float> chunk) { chunks.emplace_back(chunk.begin(), chunk.end()); });
        // Only the empty buffer has no windows, and only there is false expected.
        EXPECT_EQ(result, !c.windows.empty()) << c.name;
        EXPECT_TRUE(buffer.empty()) << c.name;
        ASSERT_EQ(chunks.size(), c.windows.size()) << c.name;
        for (std::size_t w = 0; w < chunks.size(); ++w) {
            ASSERT_EQ(chunks[w].size(), static_cast<std::size_t>(c.chunkSamples)) << c.name;
            for (std::size_t i = 0; i < chunks[w].size(); ++i) {
                // For a window with first 320 and real 380, sample 0 must be 321, sample 379 must
                // be 700, and samples 380 to 399 must be 0.
                const float expected = i < c.windows[w].real ? static_cast<float>(c.windows[w].first + i + 1) : 0.0f;
                ASSERT_EQ(chunks[w][i], expected) << c.name << " window " << w << " sample " << i;
            }
        }
    }

    // A failing window passes its error on and stays in the buffer with what follows it.
    std::vector<float> buffer(900, 0.5f);
    int calls = 0;
    EXPECT_THROW(StreamingAsrUtils::processRemainingAudio(buffer, 400, 400,
                                                          [&](std::span<const float>) {
                                                              // The first window succeeds and its 400 samples are
                                                              // erased; the second throws before its own erase,
                                                              // leaving 900 - 400 = 500.
                                                              if (++calls == 2) throw std::runtime_error("failed");
                                                          }),
                 std::runtime_error);
    EXPECT_EQ(buffer.size(), 500u);
    // A failing padded rest keeps its zeros.
    std::vector<float> rest(100, 0.5f);
    EXPECT_THROW(StreamingAsrUtils::processRemainingAudio(
                     rest, 400, 400, [](std::span<const float>) { throw std::runtime_error("decoder failed"); }),
                 std::runtime_error);
    // The 100 samples had already grown to a window of 400 when the callback threw, and the final
    // clear was not reached.
    EXPECT_EQ(rest.size(), 400u);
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
    std::vector<float> accumulated = {9.0f};
    const auto samples = platform::testaudio::tone(300, 48000, 4800);
    auto buffer = *platform::PcmBuffer::make(
        *platform::AudioFormat::make(platform::AudioCommonFormat::pcmFormatFloat32, 48000, 2, false), 4800);
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData(0));
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData(1));
    buffer.setFrameLength(4800);
    StreamingAsrUtils::appendAudio(buffer, converter, accumulated);
    // 4800 frames at 48 kHz last 100 ms, which is 1600 samples at 16 kHz, and the 9 held before
    // makes 1601.
    ASSERT_EQ(accumulated.size(), 1601u);
    EXPECT_EQ(accumulated[0], 9.0f);

    // A failed conversion changes nothing.
    auto integers = *platform::PcmBuffer::make(
        *platform::AudioFormat::make(platform::AudioCommonFormat::pcmFormatInt16, 48000, 3, false), 10);
    integers.setFrameLength(10);
    // This three-channel Int16 buffer is one the converter refuses, and it throws before anything
    // is inserted.
    EXPECT_THROW(StreamingAsrUtils::appendAudio(integers, converter, accumulated), AudioConverterError);
    EXPECT_EQ(accumulated.size(), 1601u);
}

TEST(StreamingAsrUtilsTest, DecodeTokensIsTheTokenizersDecoding) {
    testsupport::TempDir dir;
    std::ofstream(dir.path() / "vocab.json") << R"({"1": "\u2581Dob", "2": "r\u00fd", "3": "\u2581den", "4": "."})";
    const Tokenizer tokenizer(dir.path() / "vocab.json");
    // Id 99 is not in the vocabulary and adds nothing to the expected text.
    const std::vector<std::int64_t> ids = {1, 2, 3, 4, 99};
    EXPECT_EQ(StreamingAsrUtils::decodeTokens(ids, tokenizer), tokenizer.decode(ids));
    // The literal pins the text itself: the word mark turns into a space between words and
    // vanishes at the front.
    EXPECT_EQ(StreamingAsrUtils::decodeTokens(ids, tokenizer), "Dobrý den.");
}

}  // namespace
}  // namespace coravox
