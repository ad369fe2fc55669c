/*
 * Pins the cache arithmetic, the error texts and the record defaults with small tables of inputs
 * and expected results. The expected messages spell out 512 instead of reading the constant, so a
 * changed capacity shows up here as failing cases. In the tables an empty result or a set fails
 * flag marks the rows that must throw.
 */
#include "engine/tts-pocket/pocket_tts_records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/tts-pocket/pocket_tts_constants_bundle.h"

namespace coravox {
namespace {

namespace pocketSynth = PocketTtsSynthesizer;

// The prefix that errorDescription() has to put before the message; comparing the error objects
// alone would not show it.
std::string pocketProcessingDescription(const std::string& text) { return "Processing failed: " + text; }

TEST(PocketTtsRecordsTest, VoiceCachePosition) {
    // Builds a voice with one cache layer per offset; an empty list leaves only cacheSeqLen to go
    // by.
    auto snapshot = [](std::vector<std::int64_t> offsets, std::int64_t seqLen) {
        PocketTtsVoiceData voice;
        PocketTtsVoiceCacheSnapshot cache;
        cache.cacheSeqLen = seqLen;
        for (const auto offset : offsets) {
            PocketTtsVoiceCacheSnapshot::LayerCache layer;
            layer.offset = offset;
            cache.layers.push_back(layer);
        }
        voice.cacheSnapshot = cache;
        return voice;
    };
    auto prompt = [](std::int64_t length) {
        PocketTtsVoiceData voice;
        voice.promptLength = length;
        // The sample count follows the length to keep the voice consistent, though the position
        // comes from promptLength alone.
        voice.audioPrompt.assign(static_cast<std::size_t>(length) * 1024, 0.0f);
        return voice;
    };
    struct Case {
        const char* name;
        PocketTtsVoiceData voice;
        std::int64_t position;
    };
    // In the three-layer case the largest offset is in the middle, so taking the first, the last
    // or cacheSeqLen would each fail.
    const std::vector<Case> cases{
        {"empty prompt", prompt(0), 0},
        {"full prompt", prompt(125), 126},
        {"one row", prompt(1), 2},
        {"layers 40 42 41", snapshot({40, 42, 41}, 512), 42},
        {"no layers", snapshot({}, 300), 300},
    };
    for (const auto& c : cases) EXPECT_EQ(pocketSynth::voiceCachePosition(c.voice), c.position) << c.name;
}

TEST(PocketTtsRecordsTest, EffectiveMaxTokens) {
    const std::string zero = "PocketTTS maxTokensPerChunk must be greater than zero";
    const std::string negative = "PocketTTS voice cache position cannot be negative";
    auto full = [](std::int64_t p) {
        return "PocketTTS voice conditioning uses " + std::to_string(p) +
               " of 512 cache positions, leaving too little room for generation";
    };
    struct Case {
        std::int64_t maxTokens;
        std::int64_t position;
        std::optional<std::int64_t> result;
        std::string failure;
    };
    // Position 510 is the last one that works, as 512 - 1 - 510 leaves one token. The row with
    // limit 0 at position -1 breaks two rules at once and so fixes which one is reported.
    const std::vector<Case> cases{
        {512, 126, 385, ""},
        {512, 0, 511, ""},
        {50, 126, 50, ""},
        {512, 510, 1, ""},
        {512, 511, std::nullopt, full(511)},
        {1, 4000, std::nullopt, full(4000)},
        {0, -1, std::nullopt, zero},
        {-5, 0, std::nullopt, zero},
        {10, -1, std::nullopt, negative},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the inputs are added to each failure message.
        SCOPED_TRACE(std::to_string(c.maxTokens) + " at " + std::to_string(c.position));
        if (c.result) {
            EXPECT_EQ(pocketSynth::effectiveMaxTokens(c.maxTokens, c.position), *c.result);
            continue;
        }
        try {
            pocketSynth::effectiveMaxTokens(c.maxTokens, c.position);
            // ADD_FAILURE records the failure without throwing, so the handler below is not
            // entered and the remaining rows still run.
            ADD_FAILURE() << "no error";
        } catch (const PocketTTSError& error) {
            EXPECT_EQ(error, PocketTTSError::processingFailed(c.failure));
            EXPECT_EQ(error.errorDescription(), pocketProcessingDescription(c.failure));
        }
    }
}

TEST(PocketTtsRecordsTest, CheckCacheCapacity) {
    constexpr auto none = std::nullopt;
    constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t frames;
        std::int64_t position;
        std::optional<std::int64_t> eos;
        std::int64_t extra;
        bool fails;
    };
    // The room is 512 minus the position, but not below 0: 112 from position 400, none from 600.
    // One frame from 600 therefore matches no room and passes.
    const std::vector<Case> cases{
        {112, 400, none, 2, true},    // stopped exactly at a full cache
        {111, 400, none, 2, false},   // stopped before: another reason
        {112, 400, 100, 2, false},    // end of speech and its extra frames came first
        {112, 400, 111, 2, true},     // extra frames cut short by the full cache
        {112, 400, 110, 2, false},    // exactly eos + extra
        {0, 512, none, 3, true},      // no room at all
        {0, 600, none, 3, true},      // beyond the capacity counts as no room
        {1, 600, none, 3, false},
        {112, 400, maxInt, 2, true},  // eos + extra beyond the 64-bit range
        {512, 0, none, 2, true},
        {0, std::numeric_limits<std::int64_t>::min(), none, 2, false},  // room beyond the 64-bit range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames from " + std::to_string(c.position));
        if (!c.fails) {
            EXPECT_NO_THROW(pocketSynth::checkCacheCapacity(c.frames, c.position, c.eos, c.extra));
            continue;
        }
        // The message carries the position as it was passed in, so 600 appears as 600 even though
        // the room is clamped to 0.
        const std::string text =
            "PocketTTS generation exhausted the KV cache before completing the text: conditioning ended at position " +
            std::to_string(c.position) + ", capacity 512";
        try {
            pocketSynth::checkCacheCapacity(c.frames, c.position, c.eos, c.extra);
            ADD_FAILURE() << "no error";
        } catch (const PocketTTSError& error) {
            EXPECT_EQ(error, PocketTTSError::processingFailed(text));
        }
    }
}

TEST(PocketTtsRecordsTest, LoggerAndRecordDefaults) {
    const AppLogger& logger = pocketSynth::logger();
    // Comparing addresses shows that both calls give the same instance and not merely an equal
    // one.
    EXPECT_EQ(&logger, &pocketSynth::logger());
    EXPECT_EQ(logger.category(), "PocketTtsSynthesizer");
    EXPECT_EQ(logger.subsystem(), AppLogger::defaultSubsystem());

    // A const object without an initialiser compiles here only because the integer members have
    // default values; dropping one breaks the build before the checks run.
    const pocketSynth::SynthesisResult result;
    EXPECT_FALSE(result.eosStep.has_value());
    EXPECT_EQ(result.frameCount, 0);
    const pocketSynth::AudioFrame frame;
    EXPECT_FALSE(frame.utteranceIndex.has_value());
}

}  // namespace
}  // namespace coravox
