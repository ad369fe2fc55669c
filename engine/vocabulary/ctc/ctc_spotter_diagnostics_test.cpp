/*
 * Pins the exact text of the diagnostic lines, including spacing, decimals and line order, so a
 * change of wording must be made here too. The first test follows the lines of one chunk from
 * audio to log-probabilities, the second those of audio split into two overlapping chunks, and the
 * last covers skipped terms.
 */
#include "engine/vocabulary/ctc/ctc_spotter_diagnostics.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace coravox::spotterdiagnosticstest {
namespace {

using Lines = std::vector<std::string>;

TEST(CtcSpotterDiagnosticsTest, LinesOfOneChunk) {
    std::vector<float> audio(16000);
    // Both values are exact in binary, so the mean is exactly (0.25 - 0.5) / 2 = -0.125. The
    // middle index 8000 is even, so the excerpt opens with 0.25.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = i % 2 ? -0.5f : 0.25f;
    EXPECT_EQ(CtcSpotterDiagnostics::audioInput(audio, 240000),
              (Lines{"  Audio input: count=16000/240000, abs_max=0.5000, mean=-0.125000",
                     "  mid_5=[0.2500, -0.5000, 0.2500, -0.5000, 0.2500]"}));
    // With three samples the middle is index 1, which leaves only two to show; the mean is 0.2 /
    // 3.
    const std::vector<float> three{0.1f, -0.2f, 0.3f};
    EXPECT_EQ(CtcSpotterDiagnostics::audioInput(three, 240000),
              (Lines{"  Audio input: count=3/240000, abs_max=0.3000, mean=0.066667", "  mid_5=[-0.2000, 0.3000]"}));
    // Empty input must give a mean of zero, not the NaN of 0 / 0.
    EXPECT_EQ(CtcSpotterDiagnostics::audioInput({}, 240000),
              (Lines{"  Audio input: count=0/240000, abs_max=0.0000, mean=0.000000", "  mid_5=[]"}));

    EXPECT_EQ(CtcSpotterDiagnostics::melFeatures({1, 80, 1501}, 100), "Mel features shape: [1, 80, 1501], mel_length: 100");
    EXPECT_EQ(CtcSpotterDiagnostics::melFeatures({}, std::nullopt), "Mel features shape: [], mel_length: nil");
    EXPECT_EQ(CtcSpotterDiagnostics::ctcOutputsAvailable(true, false),
              "CTC outputs available: ctc_head_raw_output=true, ctc_head_output=false");
    EXPECT_EQ(CtcSpotterDiagnostics::ctcOutputsAvailable(false, true),
              "CTC outputs available: ctc_head_raw_output=false, ctc_head_output=true");
    EXPECT_EQ(CtcSpotterDiagnostics::ctcOutputShape({1, 188, 1025}), "CTC raw output shape: [1, 188, 1025]");
    EXPECT_EQ(CtcSpotterDiagnostics::usingOutput(true), "Using output: ctc_head_raw_output (raw logits)");
    EXPECT_EQ(CtcSpotterDiagnostics::usingOutput(false), "Using output: ctc_head_output (post-softmax)");
    // 240000 / 188 is about 1276.60 samples per frame, so 16000 samples span about 12.53 frames,
    // passed here as 13.
    EXPECT_EQ(CtcSpotterDiagnostics::trimming(188, 16000, 240000, 240000.0 / 188, 13, 13),
              (Lines{"[DEBUG] Trimming CTC frames:", "[DEBUG]   totalFrames=188, sampleCount=16000, maxModelSamples=240000",
                     "[DEBUG]   samplesPerFrame=1276.60, validFrames=13, clampedFrames=13"}));
    EXPECT_EQ(CtcSpotterDiagnostics::logProbs(13, 188, 1025), "Log-probs: 13 frames (total: 188), vocab size: 1025");
}

TEST(CtcSpotterDiagnosticsTest, LinesOfChunkedAudio) {
    // One sample more than a chunk holds, the smallest total that needs a second chunk.
    EXPECT_EQ(CtcSpotterDiagnostics::chunkedHeader(240001, 16000, 240000, 32000, 2),
              (Lines{"=== Chunked CTC Processing ===", "Total samples: 240001 (15.00s)",
                     "Chunk size: 240000, overlap: 32000, stride: 208000", "Number of chunks: 2"}));
    EXPECT_EQ(CtcSpotterDiagnostics::chunk(1, 2, 0, 240000, 16000), "  Chunk 1/2: samples [0-240000] = [0.00-15.00s]");
    // The second chunk starts one stride in, at 208000 / 16000 = 13 seconds, and ends with the
    // audio.
    EXPECT_EQ(CtcSpotterDiagnostics::chunk(2, 2, 208000, 240001, 16000),
              "  Chunk 2/2: samples [208000-240001] = [13.00-15.00s]");
    EXPECT_EQ(CtcSpotterDiagnostics::chunkResult(188, 240000.0 / 188 / 16000), "    -> 188 frames, frameDuration=0.0798s");
    EXPECT_EQ(CtcSpotterDiagnostics::merged(189, 25),
              (Lines{"Concatenated: 189 total frames", "Overlap frames averaged: 25 per boundary",
                     "=============================="}));
}

TEST(CtcSpotterDiagnosticsTest, SkippedTermLineCarriesTextCountAndMinimum) {
    EXPECT_EQ(CtcSpotterDiagnostics::skippedTerm("ok", 2, 3), "  Skipping 'ok': too short (2 < 3 chars)");
    // The escaped letter takes two bytes in UTF-8, so a count taken from the text's size would
    // print 3 instead of 2.
    EXPECT_EQ(CtcSpotterDiagnostics::skippedTerm("n\u00e9", 2, 4), "  Skipping 'n\u00e9': too short (2 < 4 chars)");
}

}  // namespace
}  // namespace coravox::spotterdiagnosticstest
