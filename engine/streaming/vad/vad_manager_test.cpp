/*
 * Tests VadManager's scoring, segmentation and streaming against a synthetic Silero model that
 * records the inputs of its calls. A rig hands that model straight to the manager, so nothing is
 * loaded from disk. The model's next states are its inputs plus 1 for hidden and plus 2 for cell,
 * so a state's value tells how many calls led to it. Its probability follows the loudness of the
 * audio unless a script gives the values. Tests therefore compare what went into the model as well
 * as what came out, and sample positions are worked out in chunks of 4096.
 */
#include "engine/streaming/vad/vad_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/hub/testing/console_lines.h"
#include "engine/streaming/testing/wav_fixtures.h"
#include "engine/streaming/vad/testing/silero_synthetic_model.h"
#include "platform/audio/audio_file.h"
#include "platform/log/capture_log_sink.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/multi_array.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using silerotest::SileroCall;
using silerotest::SileroModelOptions;
using silerotest::SileroOutputNames;
using silerotest::SyntheticSileroModel;

// Sample i is (i + 1) / 10000: every sample tells where it came from.
std::vector<float> vadRamp(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i + 1) / 10000.0f;
    return samples;
}

// Copies values [from, from + count); the range must lie within the vector, as nothing here checks
// it.
std::vector<float> vadSlice(const std::vector<float>& values, std::size_t from, std::size_t count) {
    return {values.begin() + static_cast<std::ptrdiff_t>(from), values.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

std::vector<float> vadJoined(std::vector<float> head, std::size_t copies, float value) {
    head.insert(head.end(), copies, value);
    return head;
}

// Chunks of silence (0) and of a tone that the synthetic model scores 1.
std::vector<float> vadToneChunks(const std::vector<bool>& tone, std::size_t chunk = 4096) {
    std::vector<float> samples;
    for (bool on : tone) {
        // The sine restarts with i at the head of each chunk, so all tone chunks of one length are
        // identical and get the same score whatever their place in the pattern.
        for (std::size_t i = 0; i < chunk; ++i) samples.push_back(on ? 0.5f * std::sin(0.3f * static_cast<float>(i)) : 0.0f);
    }
    return samples;
}

std::size_t vadLineCount(const platform::ScopedLogCapture& capture, platform::LogLevel level) {
    std::size_t count = 0;
    for (const platform::LogRecord& record : capture.records()) {
        count += record.category == "VadManager" && record.level == level;
    }
    return count;
}

// Ties a manager to the synthetic model it calls, so that a test can drive one and inspect the
// other.
struct VadRig {
    explicit VadRig(SileroModelOptions options = {}, VadConfig config = VadConfig::defaults())
        : silero(std::move(options)), manager(config, silero.model()) {}
    // Must stay declared before manager: members are initialised in declaration order, and the
    // manager is built from silero.model().
    SyntheticSileroModel silero;
    VadManager manager;
};

TEST(VadManagerTest, SamplesAreScoredChunkByChunkCarryingTheState) {
    VadRig rig;
    // An empty batch holds no chunk, so the model is not called at all; processChunk on an empty
    // chunk differs and scores 4096 zeros.
    EXPECT_TRUE(rig.manager.process(std::vector<float>{}).empty());
    EXPECT_TRUE(rig.silero.calls().empty());

    // One sample more than a chunk: the smallest input that needs a second call, and the one with
    // the most padding in it.
    const std::vector<float> samples = vadRamp(4097);
    const std::vector<VadResult> results = rig.manager.process(samples);
    ASSERT_EQ(results.size(), 2u);
    const std::vector<SileroCall> calls = rig.silero.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The first chunk after 64 zeros of context; the second after the first's last 64 samples,
    // scored from its one real sample repeated.
    EXPECT_EQ(vadSlice(calls[0].audio, 0, 64), std::vector<float>(64, 0.0f));
    // The model's audio input is 64 samples of context followed by 4096 of the chunk, which is why
    // the slices below start at 0 or 64.
    EXPECT_EQ(vadSlice(calls[0].audio, 64, 4096), vadSlice(samples, 0, 4096));
    EXPECT_EQ(vadSlice(calls[1].audio, 0, 64), vadSlice(samples, 4032, 64));
    EXPECT_EQ(vadSlice(calls[1].audio, 64, 4096), std::vector<float>(4096, samples[4096]));
    // The model's next state feeds the next chunk: 128 values, not the longer output.
    EXPECT_EQ(calls[0].hidden, std::vector<float>(128, 0.0f));
    EXPECT_EQ(calls[1].hidden, std::vector<float>(128, 1.0f));
    EXPECT_EQ(calls[1].cell, std::vector<float>(128, 2.0f));
    // Two calls from a zero state: hidden goes 0, 1, 2 and cell 0, 2, 4.
    EXPECT_EQ(results[1].outputState.hiddenState, std::vector<float>(128, 2.0f));
    EXPECT_EQ(results[1].outputState.cellState, std::vector<float>(128, 4.0f));
    EXPECT_EQ(results[0].outputState.context, vadSlice(samples, 4032, 64));
    // The second context holds the last 64 samples of the padded chunk, so it consists of copies
    // of the one real sample.
    EXPECT_EQ(results[1].outputState.context, std::vector<float>(64, samples[4096]));
    for (const VadResult& result : results) {
        EXPECT_GE(result.processingTime, 0.0);
        EXPECT_EQ(result.isVoiceActive, result.probability >= 0.85f);
    }
    // The second chunk is louder: a constant 0.4097 scores 4 × 0.4097, capped at 1.
    EXPECT_FLOAT_EQ(results[1].probability, 1.0f);
    EXPECT_LT(results[0].probability, 1.0f);

    // Every batch starts from the initial state.
    rig.manager.process(vadRamp(8192));
    // The recording runs on across batches: two calls from the first and two from this one, so
    // index 2 is the new batch's first chunk.
    const std::vector<SileroCall> again = rig.silero.calls();
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[2].hidden, std::vector<float>(128, 0.0f));
    EXPECT_EQ(vadSlice(again[2].audio, 0, 64), std::vector<float>(64, 0.0f));
}

TEST(VadManagerTest, AChunkIsScoredAsExactly4096Samples) {
    // Longer than a chunk, so one ramp serves the short, the exact and the overlong case.
    const std::vector<float> ramp = vadRamp(5000);
    struct Case {
        std::size_t length;
        std::vector<float> scored;
    };
    // Short chunks are filled with their last sample: 1000 samples gain 3096 copies of ramp[999].
    // An empty chunk has no last sample and is filled with zeros, and from 5000 samples the last
    // 904 are dropped.
    const std::vector<Case> cases{
        {1000, vadJoined(vadSlice(ramp, 0, 1000), 3096, ramp[999])},
        {1, std::vector<float>(4096, ramp[0])},
        {0, std::vector<float>(4096, 0.0f)},
        {4096, vadSlice(ramp, 0, 4096)},
        {5000, vadSlice(ramp, 0, 4096)},
    };
    for (const Case& c : cases) {
        // A new rig for each length keeps the recording at one call, which is then at index 0.
        VadRig rig;
        const VadResult result = rig.manager.processChunk(std::span(ramp).first(c.length));
        const std::vector<SileroCall> calls = rig.silero.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(vadSlice(calls[0].audio, 64, 4096), c.scored) << c.length;
        // The context comes from the end of the scored chunk (4096 - 64 = 4032), after padding or
        // cutting. For 1000 samples that is 64 copies of ramp[999], not the last 64 real samples.
        EXPECT_EQ(result.outputState.context, vadSlice(c.scored, 4032, 64)) << c.length;
    }
}

TEST(VadManagerTest, ShortStatesLeaveTheRestOfTheirInputsAtZero) {
    VadRig rig;
    const std::vector<float> chunk = vadRamp(4096);
    // A full state first, so that the pooled inputs hold values a short state must clear.
    const VadState full{std::vector<float>(200, 7.0f), std::vector<float>(128, 8.0f), std::vector<float>(100, 9.0f)};
    // Each part is short in its own way: 5 of 128 hidden values, no cell values and 10 of 64
    // context samples.
    const VadState shortState{{1, 2, 3, 4, 5}, {}, std::vector<float>(10, 0.5f)};
    rig.manager.processChunk(chunk, full);
    rig.manager.processChunk(chunk, shortState);
    const std::vector<SileroCall> calls = rig.silero.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The full state is longer than needed in two parts, 200 hidden values for 128 and 100 context
    // samples for 64; the surplus is left out and causes no error.
    EXPECT_EQ(calls[0].hidden, std::vector<float>(128, 7.0f));
    EXPECT_EQ(calls[0].cell, std::vector<float>(128, 8.0f));
    EXPECT_EQ(vadSlice(calls[0].audio, 0, 64), std::vector<float>(64, 9.0f));
    // A short part fills its input from the front. A 7, 8 or 9 in the remainder would be a
    // leftover of the call before.
    EXPECT_EQ(calls[1].hidden, vadJoined({1, 2, 3, 4, 5}, 123, 0.0f));
    EXPECT_EQ(calls[1].cell, std::vector<float>(128, 0.0f));
    EXPECT_EQ(vadSlice(calls[1].audio, 0, 64), vadJoined(std::vector<float>(10, 0.5f), 54, 0.0f));
    EXPECT_EQ(vadSlice(calls[1].audio, 64, 4096), chunk);
}

TEST(VadManagerTest, VoiceStartsAtTheThreshold) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The threshold itself counts as voice, the next float below it does not, and a not-a-number
    // fails the comparison. Using nextafter pins the limit to the exact value with no tolerance.
    const std::vector<float> script{0.85f, std::nextafter(0.85f, 0.0f), nan, 1.0f, 0.0f};
    VadRig rig({.script = script});
    const std::vector<VadResult> results = rig.manager.process(vadRamp(5 * 4096));
    ASSERT_EQ(results.size(), script.size());
    const bool voiced[] = {true, false, false, true, false};
    for (std::size_t i = 0; i < script.size(); ++i) {
        EXPECT_EQ(results[i].isVoiceActive, voiced[i]) << i;
        // A not-a-number is unequal even to itself, so EXPECT_EQ could not confirm that it was
        // passed through.
        if (std::isnan(script[i])) {
            EXPECT_TRUE(std::isnan(results[i].probability));
        } else {
            EXPECT_EQ(results[i].probability, script[i]) << i;
        }
    }
    // 0.5 would be no voice under the default 0.85, so this shows that the configured threshold is
    // the one applied.
    VadRig lenient({.script = {0.5f}}, VadConfig{0.5f, false, platform::ml::ComputeUnits::cpuOnly});
    EXPECT_TRUE(lenient.manager.processChunk(vadRamp(10)).isVoiceActive);
}

TEST(VadManagerTest, OutputsAreFoundByExactOrContainedName) {
    for (const SileroOutputNames names : {SileroOutputNames::exact, SileroOutputNames::capitals, SileroOutputNames::affixed}) {
        for (const MultiArrayDataType type : {MultiArrayDataType::float32, MultiArrayDataType::float16}) {
            // 0.625 has an exact float16 form, so the probability can be compared without a
            // tolerance for both output types.
            VadRig rig({.names = names, .outputType = type, .script = {0.625f}});
            const VadResult result = rig.manager.processChunk(vadRamp(4096));
            EXPECT_EQ(result.probability, 0.625f) << static_cast<int>(names);
            EXPECT_EQ(result.outputState.hiddenState, std::vector<float>(128, 1.0f)) << static_cast<int>(names);
            EXPECT_EQ(result.outputState.cellState, std::vector<float>(128, 2.0f)) << static_cast<int>(names);
        }
    }
    // An exact name wins over a contained one; among contained ones the first in byte order.
    VadRig exact({.script = {0.625f}, .extraOutputs = {{"a_vad_output", 0.25f}}});
    EXPECT_EQ(exact.manager.processChunk(vadRamp(4096)).probability, 0.625f);
    // With no exact match left, "a_vad_output" sorts ahead of the affixed name and its 0.25 is
    // taken.
    VadRig affixed({.names = SileroOutputNames::affixed, .script = {0.625f}, .extraOutputs = {{"a_vad_output", 0.25f}}});
    EXPECT_EQ(affixed.manager.processChunk(vadRamp(4096)).probability, 0.25f);
    // The first contained match holds no multi-array: the output counts as missing.
    VadRig scalar({.names = SileroOutputNames::affixed, .extraOutputs = {{"a_vad_output", std::nullopt}}});
    EXPECT_EQ(testsupport::thrownBy<VadError>([&] { scalar.manager.processChunk(vadRamp(4096)); }),
              VadError::modelProcessingFailed("No VAD output"));
}

TEST(VadManagerTest, TheLookupTriesEveryCandidateExactlyBeforeAnyByContainment) {
    // Both arrays have the same shape and type, so the check has to ask which array came back and
    // not what it looks like.
    MultiArray first({1}, MultiArrayDataType::float32);
    MultiArray second({1}, MultiArrayDataType::float32);
    const platform::ml::DictionaryFeatureProvider outputs(
        {{"b", first}, {"Xa", second}, {"c", platform::ml::FeatureValue::fromDouble(1.0)}, {"zc", first}});
    struct Case {
        std::vector<std::string_view> candidates;
        const MultiArray* found;
    };
    // The list {"c", "z"} shows that a candidate without a multi-array does not end the search:
    // "c" leads to the number, then "z" is found inside "zc".
    const std::vector<Case> cases{
        {{"a", "b"}, &first},   // "b" exactly, though "Xa" contains "a"
        {{"a", "d"}, &second},  // "xa" contains "a", whatever the case
        {{"A"}, &second},
        {{"c"}, nullptr},       // exact and first contained match hold no multi-array; "zc" is not tried
        {{"c", "z"}, &first},
        {{"q"}, nullptr},
    };
    for (const Case& c : cases) {
        std::optional<platform::ml::FeatureValue> scratch;
        const MultiArray* found = findVadModelOutput(outputs, c.candidates, scratch);
        if (!c.found) {
            EXPECT_EQ(found, nullptr) << c.candidates.front();
        } else {
            ASSERT_NE(found, nullptr) << c.candidates.front();
            EXPECT_TRUE(found->isSameArray(*c.found)) << c.candidates.front();
        }
    }
}

TEST(VadManagerTest, MissingOutputsAreLoggedAndThrownInOrder) {
    struct Case {
        std::set<std::string> omitted;
        std::string line, error;
    };
    // The outputs are looked up as probability, hidden state, cell state, and the first one
    // missing is reported. With all three gone the message is the one for the probability.
    const std::vector<Case> cases{
        {{"vad_output"}, "No vad output found", "No VAD output"},
        {{"vad_output", "new_hidden_state", "new_cell_state"}, "No vad output found", "No VAD output"},
        {{"new_hidden_state", "new_cell_state"}, "No new hidden state output found", "No new hidden state output"},
        {{"new_cell_state"}, "No new cell state output found", "No new cell state output"},
    };
    for (const Case& c : cases) {
        VadRig rig({.names = SileroOutputNames::capitals, .omittedOutputs = c.omitted});
        // Both captures open after the rig is built, so lines from the manager's construction are
        // not among those compared.
        hubtest::ScopedConsoleLines console;
        platform::ScopedLogCapture capture;
        const VadError error = testsupport::thrownBy<VadError>([&] { rig.manager.processChunk(vadRamp(4096)); });
        EXPECT_EQ(error.kind(), VadError::Kind::modelProcessingFailed);
        EXPECT_EQ(error.message(), c.error);
        EXPECT_EQ(std::string(error.what()), "Model processing failed: " + c.error);
        // The whole console output is compared, so the error must appear once, in its own wording;
        // the prefix "Model processing failed" belongs to what() here.
        EXPECT_EQ(console.take(), std::vector<std::string>{"[ERROR] [Coravox.VadManager] " + c.line});
        EXPECT_EQ(vadLineCount(capture, platform::LogLevel::error), 1u);
    }
}

TEST(VadManagerTest, OtherModelFailuresAreLoggedAndWrapped) {
    struct Case {
        SileroModelOptions options;
        std::string message;
    };
    // One case fails inside the prediction, the other delivers state outputs of 100 values where
    // 128 are needed. Too many values are accepted, as
    // SamplesAreScoredChunkByChunkCarryingTheState shows.
    const std::vector<Case> cases{
        {{.failingCalls = {0}}, "synthetic prediction failure"},
        {{.stateOutputLength = 100}, "New hidden state output holds 100 values, fewer than 128"},
    };
    for (const Case& c : cases) {
        VadRig rig(c.options);
        hubtest::ScopedConsoleLines console;
        platform::ScopedLogCapture capture;
        EXPECT_EQ(testsupport::thrownBy<VadError>([&] { rig.manager.processChunk(vadRamp(4096)); }),
                  VadError::modelProcessingFailed(c.message));
        EXPECT_EQ(console.take(), std::vector<std::string>{"[ERROR] [Coravox.VadManager] Model processing failed: " + c.message});
        // A second error line would mean that the failure was logged again while it was being
        // wrapped.
        EXPECT_EQ(vadLineCount(capture, platform::LogLevel::error), 1u);
    }
    // A batch ends at its first failure.
    VadRig rig({.failingCalls = {1}});
    EXPECT_THROW(rig.manager.process(vadRamp(3 * 4096)), VadError);
    EXPECT_EQ(rig.silero.calls().size(), 2u);
}

TEST(VadManagerTest, CallsFromSeveralThreadsEachSeeTheirOwnInputs) {
    VadRig rig;
    constexpr int threads = 4;
    constexpr int chunksEach = 25;
    // Sized before the threads start: each one appends to its own inner vector, and the outer one
    // is not resized while they run.
    std::vector<std::vector<VadResult>> results(threads);
    {
        // The jthreads join when this vector goes out of scope, so the checks after the block read
        // results that are no longer being written.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                // Thread t feeds a constant (t + 1) / 20, scored 4 × that.
                const std::vector<float> chunk(4096, static_cast<float>(t + 1) / 20.0f);
                for (int i = 0; i < chunksEach; ++i) results[t].push_back(rig.manager.processChunk(chunk));
            });
        }
    }
    for (int t = 0; t < threads; ++t) {
        const float value = static_cast<float>(t + 1) / 20.0f;
        for (const VadResult& result : results[t]) {
            // The four constants 0.05, 0.10, 0.15 and 0.20 score 0.2, 0.4, 0.6 and 0.8. All stay
            // below the cap of 1, so an input taken from another thread would show as a wrong
            // score.
            EXPECT_FLOAT_EQ(result.probability, 4 * value) << t;
            EXPECT_EQ(result.outputState.context, std::vector<float>(64, value)) << t;
        }
    }
    // Calls are recorded in no fixed thread order, so each is checked against its own first chunk
    // sample at index 64: a mix of two threads' audio would not be constant.
    for (const SileroCall& call : rig.silero.calls()) {
        EXPECT_EQ(vadSlice(call.audio, 64, 4096), std::vector<float>(4096, call.audio[64]));
        // processChunk was given no state, so each call starts from the initial one and no context
        // passes between calls.
        EXPECT_EQ(vadSlice(call.audio, 0, 64), std::vector<float>(64, 0.0f));
    }
    EXPECT_EQ(rig.silero.calls().size(), static_cast<std::size_t>(threads * chunksEach));
}

TEST(VadManagerTest, WithoutAModelNothingIsScored) {
    platform::ScopedLogCapture capture;
    // An empty pointer is accepted at construction; the missing model is reported when something
    // has to be scored.
    VadManager manager(VadConfig::defaults(), std::shared_ptr<platform::ml::Model>());
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(testsupport::thrownBy<VadError>([&] { manager.processChunk(vadRamp(4096)); }), VadError::notInitialized());
    EXPECT_THROW(manager.process(vadRamp(10)), VadError);
    // An empty batch has nothing to score and so succeeds even without a model.
    EXPECT_TRUE(manager.process(std::vector<float>{}).empty());
    // The capture was opened before the manager was built, so this covers construction as well as
    // the refused calls.
    EXPECT_TRUE(capture.records().empty());

    struct Case {
        VadError error;
        VadError::Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {VadError::modelProcessingFailed("boom"), VadError::Kind::modelProcessingFailed, "Model processing failed: boom"},
        {VadError::notInitialized(), VadError::Kind::notInitialized, "VAD system not initialized"},
        {VadError::modelLoadingFailed(), VadError::Kind::modelLoadingFailed, "Failed to load VAD model"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.errorDescription(), c.text);
        EXPECT_STREQ(c.error.what(), c.text.c_str());
    }
}

TEST(VadManagerTest, SegmentsAndTheirAudioComeFromTheScoredSamples) {
    VadRig rig;
    // Chunks 8 to 17 are speech: samples 32768 to 73728, with enough silence after them to close
    // the segment.
    const std::vector<bool> pattern{false, false, false, false, false, false, false, false, true, true, true,  true,  true,
                                    true,  true,  true,  true,  true,  false, false, false, false, false, false, false, false};
    const std::vector<float> samples = vadToneChunks(pattern);
    // A margin of 1600 samples on both sides turns 32768 and 73728 into 31168 and 75328.
    EXPECT_EQ(rig.manager.segmentSpeech(samples), (std::vector<VadSegment>{{31168 / 16000.0, 75328 / 16000.0}}));

    // A margin of 20 samples starts the segment at sample 32,748, whose time times 16000 comes out
    // just below it: the audio still starts there.
    const VadSegmentationConfig narrow(0.15, 0.75, 14.0, 20 / 16000.0, 0.3f, std::nullopt, 0.15f, 0.098, true);
    // The audio is cut from segments given in seconds, so the result depends on turning those
    // seconds back into the same whole samples.
    const std::vector<std::vector<float>> pieces = rig.manager.segmentSpeechAudio(samples, narrow);
    ASSERT_EQ(pieces.size(), 1u);
    // 73748 is the end of speech at 73728 plus the 20 samples of margin; the end is exclusive.
    EXPECT_EQ(pieces[0], vadSlice(samples, 32748, 73748 - 32748));
    EXPECT_TRUE(rig.manager.segmentSpeechAudio(vadToneChunks({false, false})).empty());

    // Results already in hand segment the same way.
    const std::vector<VadResult> results = rig.manager.process(samples);
    EXPECT_EQ(rig.manager.segmentSpeech(results, static_cast<std::int64_t>(samples.size())),
              rig.manager.segmentSpeech(samples));
}

TEST(VadManagerTest, StreamingReportsStartAndEndWithTimes) {
    VadRig rig;
    using Kind = VadStreamEvent::Kind;
    const std::vector<float> tone = vadToneChunks({true});
    const std::vector<float> quiet(4096, 0.0f);
    VadStreamState state = VadManager::makeStreamState();
    EXPECT_EQ(state, VadStreamState::initial());
    std::vector<std::optional<VadStreamEvent>> events;
    for (const std::vector<float>* chunk : {&tone, &quiet, &quiet, &quiet, &quiet}) {
        // The call returns the new state instead of changing the one passed in, so the caller must
        // store it before the next chunk; without that every chunk would count as the first.
        const VadStreamResult result = rig.manager.processStreamingChunk(*chunk, state, {}, true, 2);
        events.push_back(result.event);
        state = result.state;
    }
    // The first quiet chunk ends at sample 8192, where the pause is noted. The fourth ends at
    // 20480, and 12288 samples are the first distance to reach the default minimum silence. The
    // event lies at 8192 + 1600 - 4096 = 5696, which is 0.356 s and becomes 0.36 with two
    // decimals.
    EXPECT_EQ(events, (std::vector<std::optional<VadStreamEvent>>{VadStreamEvent{Kind::speechStart, 0, 0.0}, std::nullopt,
                                                                   std::nullopt, std::nullopt,
                                                                   VadStreamEvent{Kind::speechEnd, 5696, 0.36}}));
    EXPECT_EQ(state.processedSamples, 5 * 4096);
    EXPECT_FALSE(state.triggered);
    EXPECT_EQ(state.modelState.hiddenState, std::vector<float>(128, 5.0f));
    EXPECT_EQ(state.modelState.context, std::vector<float>(64, 0.0f));

    // 512-sample chunks: each padded to 4096 with its last sample, events placed by 512.
    VadRig small;
    const std::vector<float> toneSmall = vadToneChunks({true}, 512);
    VadStreamState smallState = VadManager::makeStreamState();
    const VadStreamResult started = small.manager.processStreamingChunk(toneSmall, smallState);
    ASSERT_TRUE(started.event);
    // The start would fall 1600 samples before the stream and is held at 0. Seconds were not asked
    // for, so the time stays empty.
    EXPECT_EQ(*started.event, (VadStreamEvent{Kind::speechStart, 0, std::nullopt}));
    // The position moves by the 512 samples received, not by the 4096 scored after padding;
    // otherwise later events would lie too far on.
    EXPECT_EQ(started.state.processedSamples, 512);
    EXPECT_EQ(started.state.modelState.context, std::vector<float>(64, toneSmall.back()));
    // Behind 64 samples of context and 512 real ones, 4096 - 512 = 3584 places are filled.
    EXPECT_EQ(vadSlice(small.silero.calls()[0].audio, 64 + 512, 3584), std::vector<float>(3584, toneSmall.back()));
}

TEST(VadManagerTest, AStreamingChunkLongerThanTheModelHearsIsRefused) {
    VadRig rig;
    const VadStreamState state = rig.manager.processStreamingChunk(vadToneChunks({true}), VadManager::makeStreamState()).state;
    const std::vector<float> tooLong = vadToneChunks({true, false});
    // One sample too many is refused just like a whole extra chunk, so the limit is exactly 4096.
    for (const std::size_t count : {std::size_t{4097}, tooLong.size()}) {
        EXPECT_THROW(rig.manager.processStreamingChunk(std::span(tooLong).first(count), state), std::invalid_argument)
            << count;
    }
    EXPECT_EQ(rig.silero.calls().size(), 1u);  // nothing more was scored
    // The state in hand goes on with a chunk of the model's length; one-shot scoring still cuts.
    EXPECT_EQ(rig.manager.processStreamingChunk(std::span(tooLong).first(4096), state).state.processedSamples, 8192);
    // The cut keeps the first 4096 samples, which are the tone, so the score is that of speech.
    EXPECT_GE(rig.manager.processChunk(tooLong).probability, 0.5f);
}

TEST(VadManagerTest, ForcedSplitsOfLongSpeechKeepEverySampleOnce) {
    VadRig rig;
    const std::vector<float> samples = vadToneChunks(std::vector<bool>(120, true));
    // The tone has no pause to split at, so the cuts fall on chunk starts. Neighbouring pieces
    // then have a gap of 0 and get no margin between them; any margin there would put samples into
    // both pieces.
    const std::vector<std::vector<float>> pieces = rig.manager.segmentSpeechAudio(samples);
    ASSERT_EQ(pieces.size(), 3u);
    std::vector<float> joined;
    for (const std::vector<float>& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
    EXPECT_EQ(joined, samples);
}

TEST(VadManagerTest, AFailedStreamingChunkLeavesTheStateUsable) {
    VadRig failing({.failingCalls = {1}});
    VadRig steady;
    const std::vector<float> tone = vadToneChunks({true});
    const std::vector<float> quiet(4096, 0.0f);
    // Call 0 succeeds and call 1 fails, so the retry below is call 2, made with the same state and
    // audio as the failed one.
    const VadStreamState first = failing.manager.processStreamingChunk(tone, VadManager::makeStreamState()).state;
    EXPECT_THROW(failing.manager.processStreamingChunk(quiet, first), VadError);
    const VadStreamResult retried = failing.manager.processStreamingChunk(quiet, first);

    const VadStreamState reference = steady.manager.processStreamingChunk(tone, VadManager::makeStreamState()).state;
    const VadStreamResult expected = steady.manager.processStreamingChunk(quiet, reference);
    EXPECT_EQ(retried.state, expected.state);
    // The pause is noted at the end of the first quiet chunk, 2 × 4096, not at its start.
    EXPECT_EQ(retried.state.tempEndSample, 8192);
    // Two successful calls give 2; the failed one has left no trace in the state.
    EXPECT_EQ(retried.state.modelState.hiddenState, std::vector<float>(128, 2.0f));
}

// 16 kHz files with tone bursts at chunk-aligned offsets: the segments land on the bursts.
TEST(VadManagerTest, FilesAndBuffersAreConvertedAndSegmented) {
    const testsupport::TempDir temp;
    const fs::path wav = streamingtest::joinedWav(temp.path(), "bursts.wav",
                                                  {{32768, 0}, {40960, 440}, {32768, 0}, {24576, 880}, {32768, 0}});
    ASSERT_EQ(streamingtest::wavSampleCount(wav), 163840);

    std::vector<bool> expected(40, false);
    // The parts are 8, 10, 8, 6 and 8 chunks long, 40 in all, so the bursts cover chunks 8 to 17
    // and 26 to 31.
    for (std::size_t i = 8; i < 18; ++i) expected[i] = true;
    for (std::size_t i = 26; i < 32; ++i) expected[i] = true;
    // The second burst runs from 106496 to 131072. The gap of 32768 samples between the bursts
    // leaves room for both full margins of 1600.
    const std::vector<VadSegment> segments{{31168 / 16000.0, 75328 / 16000.0}, {104896 / 16000.0, 132672 / 16000.0}};

    platform::AudioFile file = platform::AudioFile::openForReading(wav);
    auto buffer = platform::PcmBuffer::make(file.processingFormat(), 163840);
    ASSERT_TRUE(buffer);
    file.read(*buffer, 163840);
    ASSERT_EQ(buffer->frameLength(), 163840u);

    VadRig rig;
    // The file and the buffer hold the same audio and must give the same chunks and segments.
    for (const std::vector<VadResult>& results : {rig.manager.process(wav), rig.manager.process(*buffer)}) {
        std::vector<bool> voiced;
        for (const VadResult& result : results) voiced.push_back(result.isVoiceActive);
        EXPECT_EQ(voiced, expected);
        EXPECT_EQ(rig.manager.segmentSpeech(results, 163840), segments);
    }
    // A file that cannot be opened is reported as an audio file error, before any scoring is
    // involved.
    EXPECT_THROW(rig.manager.process(temp.path() / "missing.wav"), platform::AudioFileError);
}

}  // namespace
}  // namespace coravox
