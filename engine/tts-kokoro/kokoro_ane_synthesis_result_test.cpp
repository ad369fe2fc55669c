/*
 * Pins down the stage enum, the stage timings and the synthesis result, including how several
 * chunk results merge into one. The tests share a list of member pointers to the timing fields,
 * which drives both the ramped timings and the checks on the total. A chunk builder turns a few
 * arguments into a whole result, and the merge tests compare sums and joins worked out by hand
 * from those chunks.
 */
#include "engine/tts-kokoro/kokoro_ane_synthesis_result.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

// Row i is checked against case i, so the table also fixes the declaration order. Code that uses a
// stage's number as its position in the chain relies on that order.
TEST(KokoroAneStageTest, RawValuesAndBundleNamesInDeclarationOrder) {
    struct Row {
        KokoroAneStage stage;
        const char* raw;
        const char* bundle;
    };
    const std::vector<Row> rows = {
        {KokoroAneStage::albert, "albert", "KokoroAlbert.mlmodelc"},
        {KokoroAneStage::postAlbert, "postAlbert", "KokoroPostAlbert.mlmodelc"},
        {KokoroAneStage::alignment, "alignment", "KokoroAlignment.mlmodelc"},
        {KokoroAneStage::prosody, "prosody", "KokoroProsody_v2.mlmodelc"},
        {KokoroAneStage::noise, "noise", "KokoroNoise_v2.mlmodelc"},
        {KokoroAneStage::vocoder, "vocoder", "KokoroVocoder.mlmodelc"},
        {KokoroAneStage::tail, "tail", "KokoroTail_v2.mlmodelc"},
    };
    const auto cases = allCases<KokoroAneStage>();
    // A fatal check, because the loop indexes `cases` by the row count and would read past its end
    // if a case were gone.
    ASSERT_EQ(cases.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(cases[i], rows[i].stage);
        EXPECT_EQ(rawValue(rows[i].stage), rows[i].raw);
        EXPECT_EQ(bundleName(rows[i].stage), rows[i].bundle);
        EXPECT_EQ(fromRaw<KokoroAneStage>(rows[i].raw), rows[i].stage);
    }
}

// The lookup is an exact match: a change of case, a trailing space or the bundle's name gives no
// stage.
TEST(KokoroAneStageTest, OnlyTheExactRawValuesConstructAStage) {
    const std::vector<std::pair<std::string, std::optional<KokoroAneStage>>> cases = {
        {"Albert", std::nullopt},
        {"postAlbert", KokoroAneStage::postAlbert},
        {"postalbert", std::nullopt},
        {"tail ", std::nullopt},
        {"", std::nullopt},
        {"KokoroAlbert.mlmodelc", std::nullopt},
        {"prosody_v2", std::nullopt},
    };
    for (const auto& [raw, expected] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(fromRaw<KokoroAneStage>(raw), expected);
    }
}

using KokoroTimingField = double KokoroAneStageTimings::*;
// The list order decides which field gets which multiple in the ramp and which power of two in the
// total test. A field left out of the list would be covered by neither.
const std::vector<KokoroTimingField> kKokoroTimingFields = {
    &KokoroAneStageTimings::albert,       &KokoroAneStageTimings::postAlbert, &KokoroAneStageTimings::alignment,
    &KokoroAneStageTimings::prosody,      &KokoroAneStageTimings::noise,      &KokoroAneStageTimings::vocoder,
    &KokoroAneStageTimings::tail,         &KokoroAneStageTimings::nativeSource, &KokoroAneStageTimings::decoder,
    &KokoroAneStageTimings::generator,
};

// Field i holds base × (i + 1).
KokoroAneStageTimings rampedKokoroTimings(double base) {
    KokoroAneStageTimings timings;
    // With base 1.75 the first field gets 1.75 and the tenth 17.5. The fields differ from one
    // another for a non-zero base, so a merge that mixed two of them up would show.
    for (std::size_t i = 0; i < kKokoroTimingFields.size(); ++i) timings.*kKokoroTimingFields[i] = base * static_cast<double>(i + 1);
    return timings;
}

TEST(KokoroAneStageTimingsTest, TotalAddsEveryFieldAndEqualityComparesEach) {
    const KokoroAneStageTimings fresh;
    EXPECT_EQ(fresh.totalMs(), 0.0);
    KokoroAneStageTimings onlyGenerator;
    onlyGenerator.generator = 5;
    EXPECT_EQ(onlyGenerator.totalMs(), 5.0);

    // Each field on its own is counted once, and makes the value differ from a fresh one.
    KokoroAneStageTimings all;
    // Weights run through the powers of two from 1 to 512, so the ten fields add up to 1023. A
    // field skipped or counted twice shifts the sum by its own weight, which tells which one it
    // was. These values are exact in a double, so plain equality is enough.
    double weight = 1;
    for (KokoroTimingField field : kKokoroTimingFields) {
        // Built anew for each field, so that a single field is non-zero when the total and the
        // inequality are checked.
        KokoroAneStageTimings one;
        one.*field = 2.5;
        EXPECT_EQ(one.totalMs(), 2.5);
        EXPECT_NE(one, fresh);
        all.*field = weight;
        weight *= 2;
    }
    EXPECT_EQ(all.totalMs(), 1023.0);
    EXPECT_EQ(all, all);
}

// Durations and frames follow from the ids: four ids give four durations of 2 and eight frames.
// Text and phonemes are filled in on purpose, so that the merge tests can see them dropped.
KokoroAneSynthesisResult kokoroChunkResult(std::vector<float> samples, int rate, std::vector<std::int32_t> ids, bool fast,
                               double timingBase) {
    const KokoroAneStageTimings timings = rampedKokoroTimings(timingBase);
    std::vector<std::int32_t> durations(ids.size(), 2);
    // Counted before the call, because `ids` is moved inside the argument list and the order in
    // which arguments are evaluated is not fixed.
    const int tokens = static_cast<int>(ids.size());
    return KokoroAneSynthesisResult(std::move(samples), rate, tokens, 2 * tokens, timings, std::move(ids),
                                    std::move(durations), std::string("text"), "phonemes", fast);
}

// The arguments are positional and several share a type, so distinct values (3 tokens, 9 frames)
// are used to make a swap visible.
TEST(KokoroAneSynthesisResultTest, InitialiserTakesTimingsFifthAndDurationIsSamplesOverRate) {
    KokoroAneStageTimings timings;
    timings.tail = 7;
    const KokoroAneSynthesisResult result(std::vector<float>(48000, 0.5f), 24000, 3, 9, timings, {0, 4, 0}, {1, 7, 1},
                                          std::nullopt, "ab", true);
    EXPECT_EQ(result.samples.size(), 48000u);
    EXPECT_EQ(result.sampleRate, 24000);
    EXPECT_EQ(result.encoderTokens, 3);
    EXPECT_EQ(result.acousticFrames, 9);
    EXPECT_EQ(result.timings, timings);
    EXPECT_EQ(result.inputIds, (std::vector<std::int32_t>{0, 4, 0}));
    EXPECT_EQ(result.predictedDurations, (std::vector<std::int32_t>{1, 7, 1}));
    EXPECT_EQ(result.normalizedText, std::nullopt);
    EXPECT_EQ(result.phonemes, "ab");
    EXPECT_TRUE(result.usedFastVocoder);
    EXPECT_EQ(result.durationSeconds(), 2.0);
    // 100 samples at 16000 give 0.00625 s: the result's own rate is the divisor, and the division
    // is not an integer one, which would give 0.
    EXPECT_EQ(kokoroChunkResult(std::vector<float>(100), 16000, {}, false, 0).durationSeconds(), 100.0 / 16000.0);
}

// The flag is the AND of the chunks' flags, except that an empty list gives false where a plain
// all-of would give true.
TEST(KokoroAneSynthesisResultTest, MergedFastVocoderFlagNeedsEveryChunk) {
    struct Case {
        const char* name;
        std::vector<bool> fast;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"fast and slow", {true, false}, false},
        {"slow and fast", {false, true}, false},
        {"two fast", {true, true}, true},
        {"one fast", {true}, true},
        {"one slow", {false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KokoroAneSynthesisResult> chunks;
        for (bool fast : c.fast) chunks.push_back(kokoroChunkResult({0.1f}, 24000, {0, 1, 0}, fast, 1));
        EXPECT_EQ(KokoroAneSynthesisResult::merged(chunks).usedFastVocoder, c.expected);
    }
}

// With no first chunk to take a rate from, the merge falls back to 24000.
TEST(KokoroAneSynthesisResultTest, MergedEmptyListIsAnEmptyResultAt24000) {
    const KokoroAneSynthesisResult merged = KokoroAneSynthesisResult::merged({});
    EXPECT_TRUE(merged.samples.empty());
    EXPECT_EQ(merged.sampleRate, 24000);
    EXPECT_EQ(merged.encoderTokens, 0);
    EXPECT_EQ(merged.acousticFrames, 0);
    EXPECT_TRUE(merged.inputIds.empty());
    EXPECT_TRUE(merged.predictedDurations.empty());
    EXPECT_EQ(merged.normalizedText, std::nullopt);
    EXPECT_EQ(merged.phonemes, "");
    EXPECT_EQ(merged.timings, KokoroAneStageTimings{});
    EXPECT_FALSE(merged.usedFastVocoder);
}

TEST(KokoroAneSynthesisResultTest, MergedJoinsChunksInOrderAndKeepsTheFirstRate) {
    // The second chunk's rate differs and is not looked at.
    const std::vector<KokoroAneSynthesisResult> chunks = {
        kokoroChunkResult({1, 2}, 22050, {0, 5, 6, 0}, true, 1.5),
        kokoroChunkResult({3}, 24000, {0, 7, 0}, true, 0.25),
    };
    const KokoroAneSynthesisResult merged = KokoroAneSynthesisResult::merged(chunks);
    EXPECT_EQ(merged.samples, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(merged.sampleRate, 22050);
    // Token counts add up as 4 + 3 and frames as 8 + 6.
    EXPECT_EQ(merged.encoderTokens, 7);
    EXPECT_EQ(merged.acousticFrames, 14);
    // Ids are joined as they stand: the closing 0 of the first chunk and the opening 0 of the
    // second both stay.
    EXPECT_EQ(merged.inputIds, (std::vector<std::int32_t>{0, 5, 6, 0, 0, 7, 0}));
    EXPECT_EQ(merged.predictedDurations, std::vector<std::int32_t>(7, 2));
    EXPECT_EQ(merged.normalizedText, std::nullopt);
    EXPECT_EQ(merged.phonemes, "");
    // Timings add field by field, so ramps of base 1.5 and 0.25 make a ramp of base 1.75. The
    // bases are sums of powers of two, which keeps the comparison exact.
    EXPECT_EQ(merged.timings, rampedKokoroTimings(1.75));
    EXPECT_TRUE(merged.usedFastVocoder);
}

}  // namespace
}  // namespace coravox
