#include "engine/asr/windows/dual_decode_arbitration.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/asr/windows/chunk_processor.h"
#include "platform/concurrency/cancellation_error.h"

namespace coravox {
namespace {

// `count` tokens with one confidence; the first `agreeing` sit on frames 0, 1, 2 … with ids equal
// to their frame, the others far away with an id of their own.
std::vector<ChunkToken> tokens(std::int64_t count, float confidence, std::int64_t agreeing) {
    std::vector<ChunkToken> list;
    for (std::int64_t i = 0; i < count; ++i) {
        list.push_back(i < agreeing ? ChunkToken{i, i, confidence, 1} : ChunkToken{1000 + i, 500 + i, confidence, 1});
    }
    return list;
}

TEST(DualDecodeArbitrationTest, ChoiceFollowsCountsConfidenceAndAgreement) {
    const float justAbove = std::nextafter(0.5f + 0.001f, 1.0f);
    struct Case {
        const char* name;
        std::vector<ChunkToken> a, b, c;
        char expected;
    };
    const Case cases[] = {
        {"EqualPlansKeepA", tokens(5, 0.5f, 5), tokens(5, 0.5f, 5), tokens(5, 0.5f, 5), 'A'},
        {"BWithFewerSurerTokens", tokens(3, 0.5f, 3), tokens(2, justAbove, 0), tokens(3, 0.5f, 3), 'B'},
        {"BExactlyAtTheMarginStaysA", tokens(3, 0.5f, 3), tokens(2, 0.5f + 0.001f, 0), tokens(3, 0.5f, 3), 'A'},
        {"BAtTheLowerRatioBound", tokens(5, 0.5f, 5), tokens(3, 0.75f, 0), tokens(5, 0.5f, 5), 'B'},
        {"BBelowTheRatioBand", tokens(10, 0.5f, 10), tokens(5, 0.75f, 0), tokens(10, 0.5f, 10), 'A'},
        {"BAboveTheRatioBand", tokens(10, 0.5f, 10), tokens(10, 0.75f, 0), tokens(10, 0.5f, 10), 'A'},
        // 23 of 20 tokens and 15 of 20 reproduced: both bounds are inclusive.
        {"CAtTheRatioAndAgreementBounds", tokens(20, 0.5f, 20), tokens(20, 0.5f, 0), tokens(23, 0.5f, 15), 'C'},
        {"CWithTooLittleAgreement", tokens(20, 0.5f, 20), tokens(20, 0.5f, 0), tokens(23, 0.5f, 14), 'A'},
        {"CWithTooFewTokens", tokens(20, 0.5f, 20), tokens(20, 0.5f, 0), tokens(22, 0.5f, 20), 'A'},
        {"CWithinTheConfidenceBand", tokens(20, 0.5f, 20), tokens(20, 0.5f, 0), tokens(23, 0.52f, 20), 'C'},
        {"COutsideTheConfidenceBand", tokens(20, 0.5f, 20), tokens(20, 0.5f, 0), tokens(23, 0.54f, 20), 'A'},
        {"NoATokensKeepA", {}, tokens(3, 0.9f, 0), tokens(9, 0.9f, 0), 'A'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(arbitrateDualDecodeProbe({c.a}, {c.b}, {c.c}, 2.0).choice, c.expected) << c.name;
    }
}

TEST(DualDecodeArbitrationTest, AgreementAllowsHalfTheOverlapInFrames) {
    // 2 s of overlap: 25 frames, so C may be 12 frames off.
    const std::vector<ChunkToken> a{{7, 100, 0.5f, 1}, {8, 200, 0.5f, 1}};
    const std::vector<ChunkToken> c{{7, 112, 0.5f, 1}, {8, 213, 0.5f, 1}, {9, 300, 0.5f, 1}};
    EXPECT_FLOAT_EQ(arbitrateDualDecodeProbe({a}, {a}, {c}, 2.0).agreementC, 0.5f);
    // A chunk that C does not have agrees with nothing.
    EXPECT_FLOAT_EQ(arbitrateDualDecodeProbe({a, a}, {a, a}, {a}, 2.0).agreementC, 0.5f);
}

TEST(DualDecodeArbitrationTest, ProbeLinePrintsShortestFloats) {
    EXPECT_EQ(dualDecodeProbeLine(arbitrateDualDecodeProbe({}, {}, {}, 2.0)),
              "[dual-decode probe] A=(n=0, conf=-inf) B=(n=0, conf=-inf) C=(n=0, conf=-inf) B/A=1.0 C/A=1.0 "
              "C-agree=1.0 -> A");
    EXPECT_EQ(dualDecodeProbeLine(
                  arbitrateDualDecodeProbe({tokens(20, 0.5f, 20)}, {tokens(20, 0.25f, 0)}, {tokens(23, 0.5f, 15)}, 2.0)),
              "[dual-decode probe] A=(n=20, conf=0.5) B=(n=20, conf=0.25) C=(n=23, conf=0.5) B/A=1.0 C/A=1.15 "
              "C-agree=0.75 -> C");
}

std::shared_ptr<ArrayAudioSampleSource> loud(std::int64_t total,
                                             std::vector<std::pair<std::int64_t, std::int64_t>> silences = {}) {
    std::vector<float> samples(static_cast<std::size_t>(total), 0.1f);
    for (auto [begin, end] : silences) std::fill(samples.begin() + begin, samples.begin() + end, 0.0f);
    return std::make_shared<ArrayAudioSampleSource>(std::move(samples));
}

// Records every window; each decode yields one token on the window's first frame.
struct Recorder {
    std::vector<ChunkWindow> windows;
    ChunkWindowDecoder decoder() {
        return [this](const ChunkWindow& window) {
            windows.push_back(window);
            return ChunkWindowDecode{{window.frameOffset}, {window.frameOffset}, {0.5f}, {1}, 187};
        };
    }
};

const ChunkVocabulary kVocabulary{{0, "\u2581a"}};

TEST(DualDecodeArbitrationTest, OneChunkRecordingDecodesOnceWithoutAProbe) {
    const ChunkProcessor processor = ChunkProcessor::forSource(loud(100000));
    Recorder recorder;
    std::vector<double> progress;
    const auto result =
        processor.dualDecodeTokens(recorder.decoder(), kVocabulary, [&](double p) { progress.push_back(p); }, {});
    EXPECT_EQ(recorder.windows.size(), 1u);
    EXPECT_EQ(result, (std::vector<ChunkToken>{{0, 0, 0.5f, 1}}));
    EXPECT_EQ(progress, (std::vector<double>{1.0}));
}

TEST(DualDecodeArbitrationTest, PlansThatCoincideWithPlanAAreNotDecodedAgain) {
    // Loud everywhere: all three plans start at 0, 207360 and 414720.
    const ChunkProcessor processor = ChunkProcessor::forSource(loud(480000));
    Recorder recorder;
    std::vector<double> progress;
    processor.dualDecodeTokens(recorder.decoder(), kVocabulary, [&](double p) { progress.push_back(p); }, {});
    ASSERT_EQ(recorder.windows.size(), 3u);
    EXPECT_EQ(recorder.windows[1].frameOffset, 162);
    EXPECT_EQ(progress, (std::vector<double>{1.0 / 3.0, 1.0}));
}

TEST(DualDecodeArbitrationTest, PlansThatDifferDecodeTheirOwnChunks) {
    // Silence near frame 142 moves plan A's seam there; plans B and C keep the seam at frame 162.
    const ChunkProcessor processor = ChunkProcessor::forSource(loud(480000, {{180480, 183040}}));
    Recorder recorder;
    processor.dualDecodeTokens(recorder.decoder(), kVocabulary, {}, {});
    std::vector<std::int64_t> offsets;
    for (const auto& w : recorder.windows) offsets.push_back(w.frameOffset);
    // Chunk 0; probe 1: A at frame 142, B and C at 162; probe 2: A at 413440 and B and C at 414720,
    // each a final chunk that reaches back to the same first frame to fill its window.
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 142, 162, 162, 188, 188, 188}));
}

TEST(DualDecodeArbitrationTest, FinalProbeChunkReachesBackToFillTheWindow) {
    const ChunkProcessor processor = ChunkProcessor::forSource(loud(240001));
    Recorder recorder;
    processor.decodeProbeChunk(207360, 239360, 0, 240001, recorder.decoder());
    ASSERT_EQ(recorder.windows.size(), 1u);
    const ChunkWindow& w = recorder.windows[0];
    EXPECT_EQ(w.samples.size(), 238721u);
    EXPECT_EQ(w.frameOffset, 1);
    EXPECT_EQ(w.emissionStartFrame, 162);
    EXPECT_EQ(w.startFrame, 0);
    EXPECT_TRUE(w.isFinalChunk);
    // A start after the effective end reads nothing.
    EXPECT_TRUE(processor.decodeProbeChunk(207360, 239360, 0, 200000, recorder.decoder()).empty());
    EXPECT_EQ(recorder.windows.size(), 1u);
}

TEST(DualDecodeArbitrationTest, CancellationDuringTheProbeEndsTheCall) {
    const ChunkProcessor processor = ChunkProcessor::forSource(loud(480000));
    std::stop_source stop;
    int decodes = 0;
    auto decoder = [&](const ChunkWindow& window) {
        ++decodes;
        if (decodes == 2) stop.request_stop();
        return ChunkWindowDecode{{1}, {window.frameOffset}, {0.5f}, {1}, 187};
    };
    EXPECT_THROW(processor.dualDecodeTokens(decoder, kVocabulary, {}, stop.get_token()), platform::CancellationError);
    EXPECT_EQ(decodes, 2);
}

}  // namespace
}  // namespace coravox
