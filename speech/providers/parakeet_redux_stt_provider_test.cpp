/*
 * Runs the provider from start to stop or cancel, with scripted models served through a local hub
 * and a real model cache between them. The usual path is script(), which decides the token each
 * window emits, then started(), then audio through sendAudio, and then checks on partial texts,
 * counters and the final result. Further tests call the provider out of turn, cancel it during a
 * load, and let the model layer or the recogniser fail. Two small groups check the sample
 * conversion and the joining of texts without any session.
 */
#include "speech/providers/parakeet_redux_stt_provider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/wire/tavrin_error.h"
#include "engine/asr/manager/testing/scripted_asr_manager.h"
#include "engine/foundation/system/system_info.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"
#include "speech/testing/local_parakeet_hub.h"
#include "speech/testing/speech_fakes.h"

namespace velmar {
namespace {

using coravox::AsrModelVersion;
using coravox::asrtest::emit;
using coravox::asrtest::PassScript;
using coravox::asrtest::ScriptedAsrSet;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

// A limit for waits on other threads, reached only when a test is already failing.
constexpr auto kPatience = std::chrono::seconds(60);
// 16 000 samples of two bytes each.
constexpr std::size_t kBytesPerSecond = 32000;

// The ids are the ones the scripts emit. U+2581 is the mark SentencePiece puts at the start of a
// word, which becomes the space between words in the text. In a raw string the escape reaches the
// JSON parser as written.
const std::string kVocabularyJson = R"({"10":"\u2581the","11":"\u2581cat","12":"\u2581sat"})";

// Little-endian 16-bit PCM of the samples.
std::vector<std::uint8_t> pcm(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (const std::int16_t sample : samples) {
        // Made unsigned before it is split, so the shift brings in zeros: -2 becomes 0xfffe and is
        // stored as fe ff.
        const auto raw = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::uint8_t>(raw & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(raw >> 8));
    }
    return bytes;
}

// `count` samples counting up from `first`, so that a lost or shifted byte shows.
std::vector<std::int16_t> ramp(std::int16_t first, std::size_t count) {
    std::vector<std::int16_t> samples(count);
    // The sum is made in int and narrowed afterwards, so the whole run has to fit 16 bits:
    // ramp(-2300, 4600) ends at 2299.
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(first + static_cast<int>(i));
    return samples;
}

// Runs `call` and returns what it threw.
std::exception_ptr thrownBy(const std::function<void()>& call) {
    // An exception_ptr can be carried to another thread, which lets a test look at an error that a
    // start on its own thread ended with.
    try {
        call();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::string describe(const std::exception_ptr& error) {
    // Answered first, because rethrowing a null exception_ptr is undefined.
    if (!error) return "nothing thrown";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Each test gets its own hub, cache and provider. A test that needs a working start calls script()
// first; without it the bundles on the hub cannot be opened.
class ParakeetReduxSTTProviderTest : public ::testing::Test {
protected:
    // Window i (from 1) of the recogniser emits `tokens[i - 1]` at its encoder frame `frame`.
    void script(const std::vector<std::int64_t>& tokens, std::int64_t frame = 2) {
        // Passes are keyed from 1: script({10, 11, 12}) lets pass 1 emit 10, pass 2 emit 11 and
        // pass 3 emit 12.
        PassScript passes;
        for (std::size_t i = 0; i < tokens.size(); ++i) passes[i + 1] = {{frame, emit(tokens[i], 0.95f)}};
        // Kept in the fixture because tests later read its pass count and recorded inputs, and
        // serve its models in other combinations.
        set = std::make_unique<ScriptedAsrSet>(AsrModelVersion::redux, std::move(passes));
        local.serveModels({set->models.preprocessor, set->models.encoder, set->models.decoder, set->models.joint});
    }

    std::unique_ptr<ParakeetReduxSTTProvider> started() {
        // Goes through the real start, with the download and load whenever the cache is still
        // empty, and returns a provider that is ready for audio.
        auto provider = std::make_unique<ParakeetReduxSTTProvider>(coravox::SlidingWindowAsrConfig::streaming(), cache);
        provider->startSession(speechtest::dictationConfig("", 16000), {});
        return provider;
    }

    // The next partial transcript; fails the test when none comes.
    std::string nextPartial(ParakeetReduxSTTProvider& provider) {
        // The deadline turns a partial that never comes into a failed check instead of a hang. The
        // placeholder text then makes the caller's comparison fail readably as well.
        auto result = provider.partialTranscriptStream()->nextUntil({}, platform::deadlineAfter(kPatience));
        EXPECT_EQ(result.status, platform::NextStatus::element);
        return result.element.value_or("<none>");
    }

    // Seconds [from, to) of a steady tone in capture-sized chunks of 320 bytes.
    static void sendSeconds(ParakeetReduxSTTProvider& provider, std::size_t from, std::size_t to) {
        // 160 samples are 320 bytes, or 10 ms, so ten chunks fill one batch of 3200 bytes.
        const std::vector<std::uint8_t> chunk = pcm(std::vector<std::int16_t>(160, 1000));
        // The tone is the same throughout, so the bounds only decide how much is sent: 0 to 13
        // gives 416 000 bytes in 1300 chunks. Whole seconds are whole batches, so nothing stays
        // behind in the provider.
        for (std::size_t sent = from * kBytesPerSecond; sent < to * kBytesPerSecond; sent += chunk.size()) {
            provider.sendAudio(chunk, {});
        }
    }

    std::size_t encoderOpens() const { return local.registry.loadCount(local.location(names.encoder)); }

    // Declared before the cache that points into it, so it is destroyed after the cache.
    speechtest::LocalParakeetHub local{kVocabularyJson};
    const coravox::AsrModels::FileNames names = speechtest::LocalParakeetHub::files();
    LocalParakeetModelCache cache{local.context()};
    std::unique_ptr<ScriptedAsrSet> set;
};

TEST_F(ParakeetReduxSTTProviderTest, ADictationIsDownloadedRecognisedAndFinishedOnTheDevice) {
    script({10, 11, 12});
    auto provider = started();
    EXPECT_TRUE(provider->isStreaming());
    EXPECT_FALSE(local.hub.fileRequests().empty()) << "the set came from the hub";
    EXPECT_EQ(local.registry.lastConfiguration(local.location(names.encoder)),
              (ModelConfiguration{ComputeUnits::cpuAndGPU, true}));
    // The session runs, but no audio has been heard and so no text is confirmed.
    EXPECT_TRUE(provider->finalizedSegments().empty());

    // Each window's progress shows the confirmed and the volatile text joined.
    sendSeconds(*provider, 0, 13);
    // The partial is awaited before more audio is sent, so the checks that follow see the state
    // after exactly one window.
    EXPECT_EQ(nextPartial(*provider), "the") << "the volatile text alone, no leading space";
    EXPECT_TRUE(provider->finalizedSegments().empty()) << "nothing confirmed yet";
    sendSeconds(*provider, 13, 24);
    // The second window confirms "the" and leaves "cat" volatile; the partial shows both, while
    // the segments below hold the confirmed word alone.
    EXPECT_EQ(nextPartial(*provider), "the cat");
    EXPECT_EQ(provider->finalizedSegments(), (std::vector<TranscriptSegment>{{"the", 0, 0}}));

    // The third window runs only at the stop, so "sat" appears in the result without having been
    // seen in a partial here.
    const STTResult result = provider->stopSession({});
    EXPECT_EQ(result, (STTResult{"the cat sat", "parakeetRedux", 0, {}}));
    EXPECT_EQ(set->passes(), 3u);
    EXPECT_FALSE(provider->isStreaming());
    EXPECT_TRUE(provider->partialTranscriptStream()->isFinished());
    // The stop lets go of the recogniser, and the confirmed text with it; from then on the text is
    // in the result.
    EXPECT_TRUE(provider->finalizedSegments().empty());

    // Refused because no recogniser is set any more, although nothing was cancelled.
    EXPECT_THROW(provider->sendAudio(pcm({1, 2}), {}), platform::CancellationError);
    EXPECT_THROW(provider->stopSession({}), platform::CancellationError);
}

TEST_F(ParakeetReduxSTTProviderTest, AudioIsGatheredIntoWholeBatchesAndTheTailIsFedAtTheStop) {
    // The one window is the last, whose closing frames are decoded again.
    script({10}, 0);
    auto provider = started();
    // Every sample differs from the others and the run crosses zero, so both signs are covered.
    // The 4600 samples are 9200 bytes, sent below as 3200, 5000 and 1000.
    const std::vector<std::int16_t> samples = ramp(-2300, 4600);
    const std::vector<std::uint8_t> bytes = pcm(samples);
    std::size_t at = 0;
    // Sends the next `count` bytes and moves on, so the calls together pass the recording once, in
    // order and without gaps.
    auto send = [&](std::size_t count) {
        provider->sendAudio(std::span(bytes).subspan(at, count), {});
        at += count;
    };

    // Nine chunks make 2880 bytes, one chunk short of a batch.
    for (int i = 0; i < 9; ++i) send(320);
    EXPECT_EQ(provider->pendingBytes(), 2880u);
    EXPECT_EQ(provider->fedBatches(), 0u);
    send(320);
    EXPECT_EQ(provider->pendingBytes(), 0u);
    EXPECT_EQ(provider->fedBatches(), 1u);
    EXPECT_EQ(provider->fedBytes(), 3200u);

    // Half a sample would shift everything after it: the chunk is left out whole.
    provider->sendAudio(std::vector<std::uint8_t>(321, 0x55), {});
    // An empty chunk is ignored as well while a session runs.
    provider->sendAudio({}, {});
    EXPECT_EQ(provider->pendingBytes(), 0u);
    EXPECT_EQ(provider->fedBatches(), 1u);

    // Above the threshold by itself, so it goes out at once and whole: 3200 + 5000 = 8200 bytes
    // fed.
    send(5000);
    EXPECT_EQ(provider->fedBatches(), 2u) << "one batch, not split";
    EXPECT_EQ(provider->fedBytes(), 8200u);
    // Below the threshold, so it waits until the stop feeds it as the third batch.
    send(1000);
    EXPECT_EQ(provider->pendingBytes(), 1000u);

    EXPECT_EQ(provider->stopSession({}).text, "the");
    EXPECT_EQ(provider->fedBatches(), 3u);
    EXPECT_EQ(provider->fedBytes(), 9200u);
    EXPECT_EQ(provider->pendingBytes(), 0u);

    // The recogniser got every sample, in order, scaled by 1/32768.
    const auto inputs = set->preprocessorInputs->inputs();
    ASSERT_EQ(inputs.size(), 1u);
    // The model's input may be longer than the recording, so only the recorded part is compared.
    ASSERT_GE(inputs[0].audioSignal.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Exact equality holds because dividing by a power of two loses nothing for 16-bit values.
        ASSERT_EQ(inputs[0].audioSignal[i], static_cast<float>(samples[i]) / 32768.0f) << "sample " << i;
    }
}

TEST(ParakeetReduxSampleConversion, SamplesAreSigned16BitLittleEndianScaledBy1Over32768) {
    struct Row {
        std::vector<std::uint8_t> bytes;
        float sample;
    };
    // The rows take both ends of the range, zero, one step either side of it, and a half. The
    // uneven pairs also show the byte order: 0x01 0x00 has to read as 1, where the reverse order
    // would give 256.
    const Row rows[] = {
        {{0x00, 0x80}, -1.0f},
        {{0xff, 0x7f}, 0.999969482421875f},
        {{0x00, 0x00}, 0.0f},
        {{0x01, 0x00}, 3.0517578125e-05f},
        {{0xff, 0xff}, -3.0517578125e-05f},
        {{0x00, 0x40}, 0.5f},
    };
    for (const Row& row : rows) {
        const platform::PcmBuffer buffer = ParakeetReduxSTTProvider::convert(row.bytes);
        EXPECT_EQ(buffer.frameLength(), 1u);
        EXPECT_EQ(buffer.floatChannelData(0)[0], row.sample) << int(row.bytes[0]) << " " << int(row.bytes[1]);
    }
    const platform::AudioFormat& format = ParakeetReduxSTTProvider::pcmFormat();
    EXPECT_EQ(format.commonFormat(), platform::AudioCommonFormat::pcmFormatFloat32);
    EXPECT_EQ(format.sampleRate(), 16000.0);
    EXPECT_EQ(format.channelCount(), 1u);
    EXPECT_FALSE(format.isInterleaved());
    // 5000 bytes, more than batchBytes: the conversion takes a batch of any length.
    EXPECT_EQ(ParakeetReduxSTTProvider::convert(pcm(ramp(0, 2500))).frameLength(), 2500u);
}

TEST(ParakeetReduxPartialTranscript, TheNonEmptyTextsJoinedByOneSpace) {
    EXPECT_EQ(joinPartialTranscript("the cat", "sat"), "the cat sat");
    EXPECT_EQ(joinPartialTranscript("", "sat"), "sat");
    EXPECT_EQ(joinPartialTranscript("the cat", ""), "the cat");
    EXPECT_EQ(joinPartialTranscript("", ""), "");
}

TEST_F(ParakeetReduxSTTProviderTest, CallsOutOfTurnAreRefusedWithACancellation) {
    script({10});
    // Shares the cache with the other providers of this test but never gets a session, so its
    // refusals come from the missing recogniser.
    ParakeetReduxSTTProvider idle(coravox::SlidingWindowAsrConfig::streaming(), cache);
    EXPECT_TRUE(idle.finalizedSegments().empty());
    EXPECT_THROW(idle.sendAudio(pcm({1}), {}), platform::CancellationError);
    EXPECT_THROW(idle.stopSession({}), platform::CancellationError);

    // The sample rate is refused even with the set already cached, before any load.
    cache.load();
    const std::size_t opens = encoderOpens();
    try {
        idle.startSession(speechtest::dictationConfig("", 24000), {});
        ADD_FAILURE() << "24 kHz accepted";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error, TavrinError::message("Parakeet očekává zvuk 16 kHz."));
    }
    // The refusal came without another open of the encoder.
    EXPECT_EQ(encoderOpens(), opens);
    EXPECT_FALSE(idle.isStreaming());

    // So is a computer short of what macOS 15 brings the models.
    {
        // Confined to its own block, so that the starts further down pass the system check again.
        const coravox::SystemInfo::ScopedCapabilities olderMac(
            {.isAppleSilicon = true, .isIntelMac = false, .macOS15OrLater = false});
        try {
            idle.startSession(speechtest::dictationConfig("", 16000), {});
            ADD_FAILURE() << "started on an older Mac";
        } catch (const TavrinError& error) {
            EXPECT_EQ(error, TavrinError::message("Lokální přepis Parakeet vyžaduje novější systém."));
        }
        EXPECT_EQ(encoderOpens(), opens);
    }

    // A caller that gave up gets a cancellation at every step.
    std::stop_source gaveUp;
    // Stopped before the calls, so each of them meets the request on entry or at its next check.
    gaveUp.request_stop();
    EXPECT_THROW(idle.startSession(speechtest::dictationConfig("", 16000), gaveUp.get_token()),
                 platform::CancellationError);
    EXPECT_FALSE(idle.isStreaming());
    auto provider = started();
    EXPECT_THROW(provider->sendAudio(pcm({1}), gaveUp.get_token()), platform::CancellationError);
    EXPECT_THROW(provider->stopSession(gaveUp.get_token()), platform::CancellationError);
    // The token is checked before anything changes, so a caller that gives up does not end the
    // session; cancelSession does that.
    EXPECT_TRUE(provider->isStreaming());

    // After a cancel the gathered audio is dropped and nothing more is taken.
    provider->sendAudio(pcm(ramp(0, 100)), {});
    // The 200 bytes sent just before are below a batch, so they are still in the provider when the
    // cancel drops them.
    provider->cancelSession();
    EXPECT_EQ(provider->pendingBytes(), 0u);
    EXPECT_FALSE(provider->isStreaming());
    EXPECT_TRUE(provider->partialTranscriptStream()->isFinished());
    EXPECT_THROW(provider->sendAudio(pcm({1}), {}), platform::CancellationError);
    EXPECT_THROW(provider->stopSession({}), platform::CancellationError);
    // The models are cached and the arguments are good; the start is refused because a cancel is
    // final for its provider.
    EXPECT_THROW(provider->startSession(speechtest::dictationConfig("", 16000), {}), platform::CancellationError);
    EXPECT_EQ(set->passes(), 0u) << "cancelled audio is not recognised";
}

TEST_F(ParakeetReduxSTTProviderTest, ACancelWhileTheModelsLoadEndsTheStartOnceTheyArriveAndKeepsThemCached) {
    // The first semaphore tells the test that the load has reached the encoder, the second holds
    // it there until the cancel has been made.
    std::counting_semaphore<4> entered{0};
    std::counting_semaphore<4> proceed{0};
    set = std::make_unique<ScriptedAsrSet>(AsrModelVersion::redux, PassScript{});
    local.serve([&](const std::string& name, const ModelConfiguration& configuration) {
        // Name and units together pick out the load after the download, so the start is held at
        // that point and not earlier.
        if (name == names.encoder && configuration.computeUnits == ComputeUnits::cpuAndGPU) {
            entered.release();
            if (!proceed.try_acquire_for(kPatience)) ADD_FAILURE() << "the load was never let go on";
        }
        if (name == names.encoder) return set->models.encoder;
        if (name == names.decoder) return set->models.decoder;
        if (name == names.joint) return set->models.joint;
        return set->models.preprocessor;
    });

    ParakeetReduxSTTProvider provider(coravox::SlidingWindowAsrConfig::streaming(), cache);
    std::exception_ptr startError;
    // The start blocks inside the load, so it needs its own thread. That thread is declared last
    // and therefore joined before the objects it uses are destroyed; its error is read only after
    // the join.
    std::jthread start([&] {
        startError = thrownBy([&] { provider.startSession(speechtest::dictationConfig("", 16000), {}); });
    });
    // From here the start is known to be past its first checks and inside the load.
    ASSERT_TRUE(entered.try_acquire_for(kPatience));

    // The cancel does not wait for the load.
    provider.cancelSession();
    // Checked while the load is still held, which shows that the cancel returned without waiting
    // for it.
    EXPECT_TRUE(provider.partialTranscriptStream()->isFinished());
    proceed.release();
    start.join();

    EXPECT_TRUE(startError && platform::isCancellation(startError)) << describe(startError);
    EXPECT_FALSE(provider.isStreaming());
    // The load itself was not cancelled, so its set was stored even though the start that asked
    // for it failed.
    ASSERT_TRUE(cache.reduxModels().has_value());
    EXPECT_EQ(cache.reduxModels()->encoder, set->models.encoder);

    // The next dictation starts from the cache.
    const std::size_t opens = encoderOpens();
    const std::size_t traffic = local.hub.fileRequests().size();
    // A new provider on the same cache, since the cancelled one accepts no further start.
    auto next = started();
    EXPECT_TRUE(next->isStreaming());
    EXPECT_EQ(encoderOpens(), opens);
    EXPECT_EQ(local.hub.fileRequests().size(), traffic);
    next->cancelSession();
}

TEST_F(ParakeetReduxSTTProviderTest, FailuresOfTheEngineReachTheCallerUnchanged) {
    // Compiled bundles that no synthetic network serves: the model layer cannot open them here.
    ParakeetReduxSTTProvider provider(coravox::SlidingWindowAsrConfig::streaming(), cache);
    const std::exception_ptr error =
        thrownBy([&] { provider.startSession(speechtest::dictationConfig("", 16000), {}); });
    std::string expected;
    try {
        // Opens the same bundle directly to learn the message to expect. This works only after the
        // failed start, which downloaded the bundle and left it on disk.
        platform::ml::loadModel(local.location("Preprocessor.mlmodelc"), {ComputeUnits::cpuOnly, true});
    } catch (const platform::ml::MLError& direct) {
        expected = direct.what();
    }
    // Had the direct open succeeded, there would be no message and the comparison below would
    // prove nothing.
    ASSERT_FALSE(expected.empty());
    try {
        std::rethrow_exception(error);
    } catch (const platform::ml::MLError& failure) {
        EXPECT_EQ(failure.kind(), platform::ml::MLError::Kind::unsupportedModel);
        EXPECT_EQ(std::string(failure.what()), expected);
    } catch (...) {
        ADD_FAILURE() << "not the model layer's error: " << describe(error);
    }
    EXPECT_FALSE(provider.isStreaming());
    EXPECT_EQ(cache.reduxModels(), std::nullopt);
    EXPECT_FALSE(provider.partialTranscriptStream()->isFinished()) << "a failed start leaves the provider unstarted";
    // The failure came before a recogniser was stored, so audio is refused as on a provider that
    // was never started.
    EXPECT_THROW(provider.sendAudio(pcm({1}), {}), platform::CancellationError);

    // The recogniser's own refusal: a window longer than the model takes.
    script({10});
    // Here the models load, and the refusal comes from the recogniser while it is being set up,
    // again before the provider stores it.
    const coravox::SlidingWindowAsrConfig tooLong(12.0, 1.0, 2.0, 2.0, 10.0, 0.8, std::nullopt, std::nullopt);
    ParakeetReduxSTTProvider refused(tooLong, cache);
    try {
        refused.startSession(speechtest::dictationConfig("", 16000), {});
        ADD_FAILURE() << "started with a window over the model's input";
    } catch (const coravox::SlidingWindowAsrError& failure) {
        EXPECT_EQ(failure.kind(), coravox::SlidingWindowAsrError::Kind::invalidConfiguration);
    }
    EXPECT_FALSE(refused.isStreaming());
    EXPECT_THROW(refused.sendAudio(pcm({1}), {}), platform::CancellationError);
}

TEST_F(ParakeetReduxSTTProviderTest, AFailedFinishKeepsTheRecogniserAndTheStreamForTheCancel) {
    script({10});
    // A preprocessor of the right shape that fails every window.
    const std::shared_ptr<platform::ml::Model> broken = std::make_shared<testsupport::SyntheticModel>(
        set->models.preprocessor->modelDescription(),
        [](const auto&, auto*, auto&) { throw std::runtime_error("the preprocessor failed"); });
    // Replaces what script() served. The broken preprocessor keeps the description of the good
    // one, so the start succeeds and the failure shows only when a window is run.
    local.serveModels({broken, set->models.encoder, set->models.decoder, set->models.joint});
    auto provider = started();
    // 16 000 bytes, half a second, handed over as one batch.
    provider->sendAudio(pcm(ramp(0, 8000)), {});

    try {
        provider->stopSession({});
        ADD_FAILURE() << "a finish without one good window succeeded";
    } catch (const coravox::SlidingWindowAsrError& failure) {
        EXPECT_EQ(failure.kind(), coravox::SlidingWindowAsrError::Kind::modelProcessingFailed);
    }
    // The error left stopSession before the step that clears the recogniser and ends the stream,
    // so the session is still open and the cancel below has something to close.
    EXPECT_TRUE(provider->isStreaming());
    EXPECT_FALSE(provider->partialTranscriptStream()->isFinished());
    provider->cancelSession();
    EXPECT_FALSE(provider->isStreaming());
    EXPECT_TRUE(provider->partialTranscriptStream()->isFinished());
}

}  // namespace
}  // namespace velmar
