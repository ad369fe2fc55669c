/*
 * Checks the encoder work done ahead of time for the next audio chunk, first through plain calls
 * to prefetchEncoderStage and then through a PrefetchTask that does the same work on a child
 * thread. Each test builds a scripted encoder, whose recorder logs the predictions and whose gate
 * can hold one half way, and feeds it inputs made by the fixture. Results are compared with a
 * direct runEncoderStage call, with fixed numbers or with the recorder's counts. The RMS gate
 * holds state that outlives a single call, so the fixture resets it around each test.
 */
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/multilingual/multilingual_rms_gate.h"
#include "engine/multilingual/testing/multilingual_scripted_encoders.h"

namespace coravox {
namespace {

using PrefetchManager = StreamingNemotronMultilingualAsrManager;
using multilingualencodertest::EncoderGate;
using multilingualencodertest::EncoderScript;
using multilingualencodertest::makeScriptedEncoder;
using multilingualencodertest::ScriptedEncoder;
using platform::ml::MultiArray;
using multilingualencodertest::smallEncoderConfig;
using platform::ml::MultiArrayDataType;

constexpr auto kPrefetchPatience = std::chrono::seconds(10);

class MultilingualPrefetchTest : public ::testing::Test {
protected:
    // The gate keeps its settings until the next reset, so each test starts from an environment
    // with no variables, and TearDown sets the gate from the real process environment again.
    void SetUp() override { resetVadGateForTesting(fixedEnvironment({})); }
    void TearDown() override { resetVadGateForTesting(processEnvironment()); }

    // What the manager hands the prefetch after `chunks` chunks, with a mel cache.
    PrefetchManager::PrefetchInputs inputsFor(const ScriptedEncoder& encoder, double chunks = 3) const {
        PrefetchManager::PrefetchInputs inputs;
        std::vector<float> samples(2560);
        // A sine of amplitude 0.4 has an RMS near 0.28, far above the 0.01 threshold that one test
        // sets, so only the zeroed chunk of that test can count as silent.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.4f * std::sin(0.05f * static_cast<float>(i));
        inputs.nextChunkSamples = std::move(samples);
        inputs.cacheChannel = MultiArray(config_.cacheChannelShape, MultiArrayDataType::float32);
        inputs.cacheTime = MultiArray(config_.cacheTimeShape, MultiArrayDataType::float32);
        inputs.cacheLen = MultiArray({1}, MultiArrayDataType::int32);
        // Both caches hold `chunks` in every cell and the length holds one more, so the default
        // gives 3 and 4. The output numbers then show that these caches reached the encoder.
        for (std::size_t i = 0; i < inputs.cacheChannel->count(); ++i) inputs.cacheChannel->setValue(i, chunks);
        for (std::size_t i = 0; i < inputs.cacheTime->count(); ++i) inputs.cacheTime->setValue(i, chunks);
        inputs.cacheLen->setValue(std::size_t{0}, chunks + 1);
        inputs.melExtractor = NemotronMelExtractor(config_.melFeatures);
        inputs.melCache = MultiArray({1, 4, 3}, MultiArrayDataType::float32);
        // One marked cell, at row 2 and column 1, shows whether the cache reaches the encoder: the
        // first test looks for 5.5 at the same place in the recorded mel input.
        inputs.melCache->setValue({0, 2, 1}, 5.5);
        inputs.promptId = 9;
        inputs.totalMelFrames = config_.totalMelFrames;
        inputs.melFeatures = config_.melFeatures;
        inputs.preEncodeCache = config_.preEncodeCache;
        // The inputs share ownership of the model, so each living copy raises its use count. The
        // cancel test uses this to see when the child has let go of its copy.
        inputs.encoder = encoder.model;
        return inputs;
    }

    // inputsFor and makeScriptedEncoder both work from this one configuration, which keeps the
    // cache shapes and the model in step.
    NemotronMultilingualStreamingConfig config_ = smallEncoderConfig();
};

TEST_F(MultilingualPrefetchTest, EncodesTheNextChunkFromTheCachesItWasGiven) {
    const ScriptedEncoder encoder = makeScriptedEncoder(config_);
    const PrefetchManager::PrefetchInputs inputs = inputsFor(encoder);
    // The prefetch runs before the direct call, so calls[0] below belongs to it and calls[1] to
    // the direct one.
    const auto output = PrefetchManager::prefetchEncoderStage(inputs, fixedEnvironment({}));
    ASSERT_TRUE(output.has_value());
    // The direct call gets the same values, taken out of their optionals. Equal outputs mean that
    // going through the prefetch changes nothing in the result.
    const auto direct = PrefetchManager::runEncoderStage(*inputs.nextChunkSamples, inputs.melCache,
                                                         *inputs.cacheChannel, *inputs.cacheTime, *inputs.cacheLen,
                                                         inputs.promptId, inputs.totalMelFrames, inputs.melFeatures,
                                                         inputs.preEncodeCache, *inputs.melExtractor, *inputs.encoder);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(output->encoded.values(), direct->encoded.values());
    ASSERT_TRUE(output->encoderProj.has_value());
    EXPECT_EQ(output->encoderProj->values(), direct->encoderProj->values());
    EXPECT_EQ(output->melCache.values(), direct->melCache.values());
    // Two equal outputs could share one mistake, so fixed numbers are checked as well. The length
    // went in as 3 + 1 = 4 and comes out as 5.
    EXPECT_EQ(output->encoded.value({0, 0, 0}), 6.0);
    EXPECT_EQ(output->cacheLen.value(std::size_t{0}), 5.0);
    const auto calls = encoder.recorder->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].promptId, 9);
    EXPECT_EQ(calls[0].melAt(2, 1), 5.5f);
}

TEST_F(MultilingualPrefetchTest, SwitchCountsByPresenceAndIsReadAtEveryCall) {
    const ScriptedEncoder encoder = makeScriptedEncoder(config_);
    const PrefetchManager::PrefetchInputs inputs = inputsFor(encoder);
    struct Case {
        std::optional<std::string> value;
        bool prefetches;
    };
    // Only the unset variable leaves the prefetch on. A set one turns it off whatever it says, so
    // "0" and "no" do not mean "keep prefetching".
    const std::vector<Case> cases{{std::nullopt, true}, {"0", false}, {"", false}, {"1", false}, {"no", false}};
    // One environment whose variable changes between calls, as the process's may.
    std::optional<std::string> current;
    int lookups = 0;
    // The lambda captures by reference, so assigning `current` changes what the next lookup
    // returns. Other names return before the counter, which keeps `lookups` to this one variable.
    const Environment environment = [&](std::string_view name) -> std::optional<std::string> {
        if (name != "CORAVOX_DISABLE_TRIPLE_STAGE") return std::nullopt;
        ++lookups;
        return current;
    };
    std::size_t expectedCalls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : "unset");
        current = c.value;
        EXPECT_EQ(PrefetchManager::prefetchEncoderStage(inputs, environment).has_value(), c.prefetches);
        if (c.prefetches) ++expectedCalls;
        // The count reaches 1 in the first case and stays there: a switched-off call returns
        // before it gets to the encoder.
        EXPECT_EQ(encoder.recorder->callCount(), expectedCalls);
    }
    // Five cases must give five lookups, one per call. A value cached after the first call would
    // leave the count at 1.
    EXPECT_EQ(lookups, static_cast<int>(cases.size()));
}

TEST_F(MultilingualPrefetchTest, GivesUpWithoutRunningTheEncoder) {
    const ScriptedEncoder encoder = makeScriptedEncoder(config_);
    struct Case {
        std::string name;
        std::function<void(PrefetchManager::PrefetchInputs&)> change;
    };
    // Each entry spoils one thing in otherwise complete inputs, so a refusal can only come from
    // that change.
    const std::vector<Case> cases{
        {"no next chunk", [](auto& in) { in.nextChunkSamples.reset(); }},
        {"stateful encoder", [](auto& in) { in.encoderIsStateful = true; }},
        {"no channel cache", [](auto& in) { in.cacheChannel.reset(); }},
        {"no time cache", [](auto& in) { in.cacheTime.reset(); }},
        {"no cache length", [](auto& in) { in.cacheLen.reset(); }},
        {"no extractor", [](auto& in) { in.melExtractor.reset(); }},
        {"silent chunk under the gate",
         [](auto& in) {
             resetVadGateForTesting(fixedEnvironment({{"CORAVOX_VAD_RMS_THRESHOLD", "0.01"}}));
             in.nextChunkSamples = std::vector<float>(2560, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrefetchManager::PrefetchInputs inputs = inputsFor(encoder);
        c.change(inputs);
        EXPECT_FALSE(PrefetchManager::prefetchEncoderStage(inputs, fixedEnvironment({})).has_value());
        // Undoes the threshold that the silent case sets, so it cannot leak into the checks after
        // the loop.
        resetVadGateForTesting(fixedEnvironment({}));
    }
    // A stop asked for before the encoder call ends the work too.
    std::stop_source stop;
    // The stop is requested before the call, so the token is already set when the stage first
    // looks at it.
    stop.request_stop();
    EXPECT_FALSE(
        PrefetchManager::prefetchEncoderStage(inputsFor(encoder), fixedEnvironment({}), stop.get_token()).has_value());
    // One encoder serves the seven cases and the stopped call, so a single zero covers all eight.
    // This must come before the last check, which does run the encoder.
    EXPECT_EQ(encoder.recorder->callCount(), 0u);
    // The same inputs, unchanged, are encoded.
    EXPECT_TRUE(PrefetchManager::prefetchEncoderStage(inputsFor(encoder), fixedEnvironment({})).has_value());
}

TEST_F(MultilingualPrefetchTest, TaskRunsOnItsOwnThreadWhileTheCallerGoesOn) {
    EncoderScript script;
    script.gate = std::make_shared<EncoderGate>();
    const ScriptedEncoder encoder = makeScriptedEncoder(config_, script);
    PrefetchManager::PrefetchTask task(inputsFor(encoder), fixedEnvironment({}));
    // The constructor has returned while the child is held inside the prediction.
    ASSERT_TRUE(script.gate->waitForArrivals(1, kPrefetchPatience));
    // A call is recorded on entry and counted as finished on return, so one call with none
    // finished means the child is still inside the prediction.
    EXPECT_EQ(encoder.recorder->finishedCount(), 0u);
    const auto calls = encoder.recorder->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());
    // The gate has to open before get(), which waits for the child and would otherwise wait on a
    // prediction that cannot end.
    script.gate->open();
    const auto output = task.get();
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->encoded.value({0, 0, 1}), 7.0);
    EXPECT_EQ(encoder.recorder->finishedCount(), 1u);
}

TEST_F(MultilingualPrefetchTest, GetRethrowsTheChildsError) {
    EncoderScript script;
    script.failure = "next chunk failed";
    const ScriptedEncoder encoder = makeScriptedEncoder(config_, script);
    PrefetchManager::PrefetchTask task(inputsFor(encoder), fixedEnvironment({}));
    try {
        // The error is thrown on the child's thread but surfaces here, with its type and text
        // intact. The next line is reached only if get() returns normally.
        task.get();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "next chunk failed");
    }
}

TEST_F(MultilingualPrefetchTest, CancelAndDestructionWaitForTheChildAndDropItsResult) {
    for (const bool byDestructor : {false, true}) {
        SCOPED_TRACE(byDestructor ? "destructor" : "cancelAndWait");
        EncoderScript script;
        script.gate = std::make_shared<EncoderGate>();
        const ScriptedEncoder encoder = makeScriptedEncoder(config_, script);
        // Taken before the task exists, this is the count to which the model must return once the
        // child's inputs are destroyed.
        const long modelUsers = encoder.model.use_count();
        // Declared outside the inner block so that it outlives the task. Inside, after the task,
        // it would be destroyed first and its join would open the gate before the task's
        // destructor began to wait.
        std::jthread opener;
        {
            PrefetchManager::PrefetchTask task(inputsFor(encoder), fixedEnvironment({}));
            ASSERT_TRUE(script.gate->waitForArrivals(1, kPrefetchPatience));
            EXPECT_GT(encoder.model.use_count(), modelUsers);
            // Let the child go a little later, so the wait below has a running child to wait for.
            opener = std::jthread([gate = script.gate] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                gate->open();
            });
            if (!byDestructor) {
                task.cancelAndWait();
                EXPECT_EQ(encoder.recorder->finishedCount(), 1u);
                EXPECT_EQ(encoder.model.use_count(), modelUsers);
                // The prediction did finish, as the count above shows, yet a cancelled task gives
                // back no output.
                EXPECT_FALSE(task.get().has_value());
            }
        }
        // The child's prediction has returned and its copy of the inputs is gone.
        EXPECT_EQ(encoder.recorder->finishedCount(), 1u);
        EXPECT_EQ(encoder.model.use_count(), modelUsers);
    }
}

}  // namespace
}  // namespace coravox
