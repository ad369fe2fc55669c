#include "engine/tts-pocket/pocket_tts_synthesizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/system_info.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/pocket_tts_generation_step.h"
#include "engine/tts-pocket/pocket_tts_model_store.h"
#include "engine/tts-pocket/pocket_tts_streaming_generator.h"
#include "engine/tts-pocket/pocket_tts_session.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_cache_models.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_frame_models.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_pack.h"
#include "tests/support/command_output.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using Level = AppLogger::Level;
using PocketTtsSynthesizer::AudioFrame;
using PocketTtsSynthesizer::FrameStream;
using PocketTtsSynthesizer::SynthesisResult;
using testsupport::thrownBy;

constexpr float pocketDriverTemperature = 0.7f;
constexpr std::int64_t pocketDriverTokens = 50;
constexpr auto pocketDriverEnglish = PocketTtsLanguage::english;

// A loaded gpu store over the toy pack whose models are the cache and frame stand-ins: the flow
// decoder's latent is its noise, so the samples show the seed; the Mimi decoder adds the frames
// seen so far, so the samples are far from the ±1 range.
class PocketTtsSynthesizerTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // There is no SetUp in this fixture, so a test that needs a store calls this first and may
    // pass its own end-of-speech rule. voiceSeqLen sets the length of the saved voice, which the
    // session test reads back as its cache position.
    void load(std::function<float(const pockettest::ToyStepInfo&)> eos = pockettest::toyEosAtChunkStep(1, 5.0f),
              int voiceSeqLen = 1) {
        pockettest::ToyPackOptions options;
        options.voiceSeqLen = voiceSeqLen;
        pockettest::ToyCacheModelOptions cacheOptions;
        cacheOptions.log = stepLog;
        // Copied after the log is set, so both models write to the same log, and before eosLogit
        // is set, so only the step model gets the end-of-speech rule.
        pockettest::ToyCacheModelOptions stepOptions = cacheOptions;
        stepOptions.eosLogit = std::move(eos);
        const auto names = pockettest::toyBundleNames(PocketTtsModelPlacement::gpu, PocketTtsPrecision::fp16);
        // The names come in the order prefill, step, flow decoder, Mimi decoder. The lambdas copy
        // their options, so a factory that runs after load() has returned touches none of its
        // locals.
        options.factories[names[0]] = [cacheOptions](const auto&) {
            return pockettest::makeToyCondPrefillModel(cacheOptions);
        };
        options.factories[names[1]] = [stepOptions](const auto&) {
            return pockettest::makeToyFlowLMStepModel(stepOptions);
        };
        options.factories[names[2]] = [](const auto&) {
            pockettest::ToyFlowDecoderOptions flow;
            flow.noiseWeight = 1.0f;
            return pockettest::makeToyFlowDecoder(flow);
        };
        options.factories[names[3]] = [](const auto&) { return pockettest::makeToyMimiDecoder(); };
        pockettest::makeToyPack(registry, temp.path(), options);
        store = std::make_shared<PocketTtsModelStore>(pocketDriverEnglish, temp.path(), PocketTtsPrecision::fp16,
                                                      PocketTtsModelPlacement::gpu,
                                                      PocketTtsComputeUnits::defaultUnits());
        store->loadIfNeeded(context);
    }

    // Fixes everything but text, seed and de-essing, so tests can put a difference between two
    // calls down to those.
    SynthesisResult speak(std::string_view text, std::optional<std::uint64_t> seed, bool deEss = false) {
        return PocketTtsSynthesizer::synthesize(store, text, "alba", pocketDriverTemperature, seed, deEss,
                                                pocketDriverTokens, pocketDriverEnglish);
    }

    // Members are destroyed in reverse order: the store goes first, while the registry and the
    // directory it was loaded from still exist.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    // Given to the prefill and step models only, so its size counts their calls and not those of
    // the two decoders.
    std::shared_ptr<pockettest::ToyCacheLog> stepLog = std::make_shared<pockettest::ToyCacheLog>();
    std::shared_ptr<PocketTtsModelStore> store;
};

// Returns once next() yields nothing, so a stream that never ends would keep the test here.
std::vector<AudioFrame> pocketDriverDrain(FrameStream& stream) {
    std::vector<AudioFrame> frames;
    while (auto frame = stream.next()) frames.push_back(std::move(*frame));
    return frames;
}

// Channels, sample width, rate, frame count and peak of a WAV file as Python's wave module reads it.
std::string pocketDriverWaveSummary(const fs::path& file) {
    // The peak is taken over the raw 16-bit values, and `or [0]` gives max something to work on
    // when the file has no frames. A single full-scale frame of 1920 samples prints "1 2 24000
    // 1920 32767".
    const std::string script =
        "import wave,struct,sys\n"
        "w=wave.open(sys.argv[1],'rb')\n"
        "n=w.getnframes()\n"
        "v=struct.unpack('<%dh'%n,w.readframes(n))\n"
        "print(w.getnchannels(),w.getsampwidth(),w.getframerate(),n,max([abs(x) for x in v] or [0]))\n";
    const fs::path scriptFile = file.parent_path() / "pocket_wave_summary.py";
    testsupport::writeFile(scriptFile, script);
    const auto output = testsupport::commandOutput("python3 " + scriptFile.string() + " " + file.string());
    // The fallback text equals no expected summary, so a failed run shows up as a plain mismatch.
    // The line break that Python prints stays in the result, which is why the expectations end in
    // one.
    return output ? *output : "python3 failed";
}

// load() is not called, as each case passes a null store. The log tells how far a call came:
// nothing, or the one line written ahead of the store check.
TEST_F(PocketTtsSynthesizerTest, EveryEntryWithoutAStoreFailsWithTheContextMessageBeforeAnyWork) {
    // One prompt row of 1024 values, without a cache snapshot.
    const PocketTtsVoiceData voice{std::vector<float>(1024, 0.5f), 1, std::nullopt};
    const std::shared_ptr<PocketTtsModelStore> none;
    struct Case {
        std::string name;
        std::function<void()> call;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {"synthesize by name",
         [&] { PocketTtsSynthesizer::synthesize(none, "Hi.", "alba", 0.7f, 1, true, 50, pocketDriverEnglish); },
         {}},
        // The one-shot call with a voice logs its first line, then the streaming call fails.
        {"synthesize with a voice",
         [&] { PocketTtsSynthesizer::synthesize(none, "Hi.", voice, 0.7f, 1, true, 50, pocketDriverEnglish); },
         {"PocketTTS synthesizing with custom voice: 'Hi.'"}},
        {"stream by name",
         [&] { PocketTtsSynthesizer::synthesizeStreaming(none, "Hi.", "alba", 0.7f, 1, 50, pocketDriverEnglish); },
         {}},
        {"stream with a voice",
         [&] { PocketTtsSynthesizer::synthesizeStreaming(none, "Hi.", voice, 0.7f, 1, 50, pocketDriverEnglish); },
         {}},
        {"session", [&] { PocketTtsSynthesizer::makeSession(none, voice, 0.7f, 1, pocketDriverEnglish); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tap for each case, so that lines of an earlier case are not counted again.
        ScopedAppLogTap tap("PocketTtsSynthesizer");
        const auto error = thrownBy<PocketTTSError>(c.call);
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::processingFailed);
        EXPECT_EQ(error.message(), "PocketTtsSynthesizer requires a model store context.");
        EXPECT_EQ(tap.messages(Level::info), c.logged);
    }
}

TEST_F(PocketTtsSynthesizerTest, OneShotJoinsTheStreamsFramesAndWritesANormalisedWave) {
    load();
    ScopedAppLogTap tap("PocketTtsSynthesizer");
    // The stream below uses the same seed, 11, which is what makes the two runs comparable sample
    // by sample.
    const SynthesisResult result = speak("Hi there.", 11);

    FrameStream stream = PocketTtsSynthesizer::synthesizeStreaming(store, "Hi there.", "alba", pocketDriverTemperature,
                                                                   11, pocketDriverTokens, pocketDriverEnglish);
    const std::vector<AudioFrame> frames = pocketDriverDrain(stream);
    ASSERT_FALSE(frames.empty());
    std::vector<float> joined;
    for (const AudioFrame& frame : frames) joined.insert(joined.end(), frame.samples.begin(), frame.samples.end());

    EXPECT_EQ(result.frameCount, static_cast<std::int64_t>(frames.size()));
    // A frame is 1920 samples, or 80 ms at 24000 Hz.
    EXPECT_EQ(result.samples.size(), frames.size() * 1920);
    EXPECT_EQ(result.samples, joined);
    EXPECT_FALSE(result.eosStep.has_value());
    // Not normalised: the toy decoder's samples carry the frame count.
    float peak = 0.0f;
    for (const float s : result.samples) peak = std::max(peak, std::abs(s));
    // A normalised list could not go above 1, so this tells the returned samples apart from the
    // WAV, whose peak must be full scale.
    EXPECT_GT(peak, 1.5f);

    const fs::path wav = temp.path() / "out.wav";
    testsupport::writeFile(wav, std::string(result.audio.begin(), result.audio.end()));
    // One channel and two bytes a sample; two frames would read "1 2 24000 3840 32767".
    EXPECT_EQ(pocketDriverWaveSummary(wav), "1 2 24000 " + std::to_string(result.samples.size()) + " 32767\n");

    const auto info = tap.messages(Level::info);
    // Guards the indexing below. The tap saw both runs, but the one-shot call went first, so its
    // two opening lines lead the list.
    ASSERT_GE(info.size(), 4u);
    EXPECT_EQ(info.front(), "PocketTTS synthesizing with custom voice: 'Hi there.'");
    EXPECT_EQ(info[1], "PocketTTS streaming synthesis with custom voice: 'Hi there.'");
    const std::string generated = "Generated " + std::to_string(frames.size()) + " frames in ";
    // The elapsed seconds differ from run to run, so only the frame count before them and the unit
    // after them are matched.
    const auto generatedLine = std::find_if(info.begin(), info.end(), [&](const std::string& line) {
        return line.starts_with(generated) && line.ends_with("s");
    });
    EXPECT_NE(generatedLine, info.end());
    char duration[32];
    // Unlike the elapsed time this follows from the sample count: 3840 samples give 3840 / 24000 =
    // 0.16.
    std::snprintf(duration, sizeof duration, "%.2f", static_cast<double>(result.samples.size()) / 24000.0);
    EXPECT_NE(std::find(info.begin(), info.end(), "Audio duration: " + std::string(duration) + "s"), info.end());
}

TEST_F(PocketTtsSynthesizerTest, TheSeedFixesTheNoiseAndItsAbsenceDrawsAFreshOne) {
    load();
    const auto first = speak("Hi.", 42).samples;
    const auto again = speak("Hi.", 42).samples;
    const auto other = speak("Hi.", 43).samples;
    // Two unseeded runs could agree only if two random 64-bit seeds came out equal.
    const auto unseeded = speak("Hi.", std::nullopt).samples;
    const auto unseededAgain = speak("Hi.", std::nullopt).samples;
    // Two empty lists would compare equal as well, so the checks below mean something only when
    // there are samples.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_NE(unseeded, unseededAgain);
    EXPECT_NE(PocketTtsSynthesizer::resolveSeed(std::nullopt), PocketTtsSynthesizer::resolveSeed(std::nullopt));
    EXPECT_EQ(PocketTtsSynthesizer::resolveSeed(9), 9u);
}

TEST_F(PocketTtsSynthesizerTest, AStreamWithoutFramesGivesAnEmptyResultAndAnEmptyDataChunk) {
    load();
    // A generator with nothing to speak, over the store's own models.
    PocketTtsModelStore& s = *store;
    // Built by hand to get a generator with an empty chunk list; the 1 and 0 near the end are the
    // seed and the matching chunk count.
    auto generator = std::make_shared<PocketTtsSynthesizer::StreamingGenerator>(
        s.constants(), s.voiceData("alba"), std::vector<PocketTtsSynthesizer::TextChunk>{}, pocketDriverTemperature,
        s.condStep(), s.condPrefill(), true, s.flowlmStep(), s.flowDecoder(), s.mimiDecoder(), s.condStepLayerKeys(),
        s.condPrefillLayerKeys(), s.flowlmStepLayerKeys(), s.mimiDecoderKeys(),
        PocketTtsSynthesizer::initialMimiState(s.repoDir(), s.mimiDecoderKeys()),
        PocketTtsSynthesizer::bosEmbeddingArray(s.constants().bosEmbedding), 1, 0, pocketDriverEnglish);
    FrameStream stream = PocketTtsSynthesizer::makeFrameStream(std::move(generator));
    // De-essing is asked for and skipped.
    const SynthesisResult result =
        PocketTtsSynthesizer::collectSynthesis(stream, true, std::chrono::steady_clock::now());
    EXPECT_EQ(result.frameCount, 0);
    EXPECT_TRUE(result.samples.empty());
    // 44 bytes is a WAV header with a data chunk of length zero.
    EXPECT_EQ(result.audio.size(), 44u);
    // Not even the voice was conditioned, as neither the prefill nor the step model was called.
    EXPECT_EQ(stepLog->size(), 0u);
    const fs::path wav = temp.path() / "empty.wav";
    testsupport::writeFile(wav, std::string(result.audio.begin(), result.audio.end()));
    EXPECT_EQ(pocketDriverWaveSummary(wav), "1 2 24000 0 0\n");
}

TEST_F(PocketTtsSynthesizerTest, DeEssingChangesTheSamplesButNotTheFrameCount) {
    load();
    const SynthesisResult plain = speak("Hi.", 5, false);
    const SynthesisResult softened = speak("Hi.", 5, true);
    // The shared seed gives both runs the same unfiltered samples, so filtering the plain ones
    // must reproduce the softened result exactly.
    std::vector<float> expected = plain.samples;
    PocketTtsSynthesizer::deEss(expected);
    EXPECT_EQ(softened.frameCount, plain.frameCount);
    EXPECT_EQ(softened.samples, expected);
    EXPECT_NE(softened.samples, plain.samples);
}

TEST_F(PocketTtsSynthesizerTest, BudgetAndGenerationErrorsEndTheOneShotCall) {
    load();
    const PocketTtsVoiceData alba = store->voiceData("alba");
    auto oneShot = [&](const PocketTtsVoiceData& voice, std::int64_t tokens) {
        // tokens is a parameter that is gone once the outer lambda returns, so it is copied; voice
        // refers to a local of the test that outlives the call.
        return [&, tokens] {
            PocketTtsSynthesizer::synthesize(store, "Hi.", voice, pocketDriverTemperature, 1, false, tokens,
                                             pocketDriverEnglish);
        };
    };
    // A zero limit is refused before any model runs.
    const std::size_t before = stepLog->size();
    EXPECT_EQ(thrownBy<PocketTTSError>(oneShot(alba, 0)).message(),
              "PocketTTS maxTokensPerChunk must be greater than zero");
    EXPECT_EQ(stepLog->size(), before);

    // A snapshot of fewer layers than the models fails on the generation thread; the error comes
    // through the stream and the frames so far are dropped.
    PocketTtsVoiceData short_ = alba;
    // short_ is a copy, so alba keeps all its layers.
    short_.cacheSnapshot->layers.pop_back();
    EXPECT_EQ(thrownBy<PocketTTSError>(oneShot(short_, pocketDriverTokens)).kind(),
              PocketTTSError::Kind::processingFailed);
}

TEST_F(PocketTtsSynthesizerTest, ClosingOrDroppingTheStreamStopsItsGenerationThread) {
    // Never an end of speech. From its third step on, the generation waits until the test is about
    // to let go of the stream (at most a few seconds, so a failing test cannot hang), so that it
    // cannot run ahead to its frame budget before the stream is closed.
    auto letGo = std::make_shared<std::atomic<bool>>(true);
    // The flag starts out true, so the undisturbed run below is not held up. The lambda owns a
    // share of it, because it is called from the generation thread.
    load([letGo](const pockettest::ToyStepInfo& info) {
        // chunkStep counts from 0, so steps 0 and 1 pass freely and can supply the frame that the
        // test waits for before letting go.
        if (info.chunkStep >= 2) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!letGo->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        }
        return -10.0f;
    });
    const std::string text = "This sentence goes on and on without any end of speech in sight at all.";
    const auto open = [&] {
        return PocketTtsSynthesizer::synthesizeStreaming(store, text, "alba", pocketDriverTemperature, 1,
                                                         pocketDriverTokens, pocketDriverEnglish);
    };
    // The calls of a run left alone, to its frame budget.
    stepLog->clear();
    {
        // The inner scope destroys the stream, and with it ends the thread, before the calls are
        // counted.
        FrameStream whole = open();
        while (whole.next()) {
        }
    }
    const std::size_t full = stepLog->size();

    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "closed");
        // Has to be cleared before open(), since generation starts at once and could otherwise run
        // past the gate.
        letGo->store(false);
        stepLog->clear();
        std::optional<FrameStream> stream = open();
        // A first frame shows that generation was under way, so a low call count later cannot come
        // from a thread that never began.
        ASSERT_TRUE(stream->next().has_value());
        // Released before the stream is closed, because closing waits for the thread; one still
        // held at the gate would delay it up to the five-second limit.
        letGo->store(true);
        // Both return only once the generation thread has ended, so nothing runs afterwards.
        if (drop) {
            stream.reset();
        } else {
            stream->close();
            // A closed stream ends like a finished one, with an empty optional and no exception.
            EXPECT_FALSE(stream->next().has_value());
        }
        const std::size_t calls = stepLog->size();
        // Fewer calls than the full run show that the stop cut generation short, and that closing
        // did not just wait for it to finish.
        EXPECT_LT(calls, full);
        // Destroys the closed stream too and does nothing for the dropped one; in both cases the
        // count must stay where it was.
        stream.reset();
        EXPECT_EQ(stepLog->size(), calls);
    }
}

TEST_F(PocketTtsSynthesizerTest, ASessionLogsTheVoicesPositionAndSpeaksItsTexts) {
    load(pockettest::toyEosAtChunkStep(1, 5.0f), 5);
    const PocketTtsVoiceData snapshot = store->voiceData("alba");
    const PocketTtsVoiceData prompt{std::vector<float>(2 * 1024, 0.25f), 2, std::nullopt};
    struct Case {
        std::string name;
        PocketTtsVoiceData voice;
        std::int64_t position;
    };
    // Covers both ways to fill the voice cache: the saved snapshot of length 5 gives position 5,
    // and the prompt of two rows gives 3, one more than its rows.
    for (const Case& c : std::vector<Case>{{"snapshot", snapshot, 5}, {"prompt", prompt, 3}}) {
        SCOPED_TRACE(c.name);
        ScopedAppLogTap tap("PocketTtsSynthesizer");
        const auto session =
            PocketTtsSynthesizer::makeSession(store, c.voice, pocketDriverTemperature, 8, pocketDriverEnglish);
        // The whole list is compared, so makeSession may log nothing else at info level under this
        // name.
        EXPECT_EQ(tap.messages(Level::info),
                  std::vector<std::string>{"Session voice prefill at position " + std::to_string(c.position)});
        EXPECT_EQ(session->voiceCachePosition(), c.position);
        // The session's limit of 512 is more than the cache leaves free, so the voice decides: 511
        // - 5 = 506 for the snapshot and 511 - 3 = 508 for the prompt.
        EXPECT_EQ(session->maxTokensPerChunk(), 511 - c.position);
        session->enqueue("Hi.");
        // Ends the input, so that the drain below can reach the end of the stream instead of
        // waiting for more text.
        session->finish();
        const std::vector<AudioFrame> frames = pocketDriverDrain(session->frames());
        ASSERT_FALSE(frames.empty());
        // Texts are numbered from 0 in each session, and only one was queued.
        for (const AudioFrame& frame : frames) EXPECT_EQ(frame.utteranceIndex, std::optional<std::int64_t>(0));
    }
}

// De-essing coefficients as given (float32 nearest to the decimal values).
constexpr double pocketTestHighPassA = 0.979485691;
// In the order b0, b1, b2, c1, c2, which the structured binding below relies on. Written out apart
// from the implementation, so a changed value there makes the tests fail.
constexpr double pocketTestShelf[5] = {0.84139514, 0.0850316063, 0.145818755, 0.101060428, -0.173305929};

// Evaluates the difference equation at z^-1 = e^(-2πi * hertz / 24000). The c terms are subtracted
// here because they move to the output side of the equation. At 12000 Hz z^-1 is -1, which gives
// 0.902182 / 1.274366 = 0.708.
std::complex<double> pocketShelfResponse(double hertz) {
    const std::complex<double> zInv = std::polar(1.0, -2.0 * std::numbers::pi * hertz / 24000.0);
    const auto [b0, b1, b2, c1, c2] = pocketTestShelf;
    return (b0 + b1 * zInv + b2 * zInv * zInv) / (1.0 - c1 * zInv - c2 * zInv * zInv);
}

// y[n] = a * (y[n-1] + x[n] - x[n-1]) turns into a * (1 - z^-1) / (1 - a * z^-1), which is zero at
// 0 Hz and so removes a constant offset.
std::complex<double> pocketHighPassResponse(double hertz) {
    const std::complex<double> zInv = std::polar(1.0, -2.0 * std::numbers::pi * hertz / 24000.0);
    return pocketTestHighPassA * (1.0 - zInv) / (1.0 - pocketTestHighPassA * zInv);
}

TEST(PocketTtsDeEssTest, TheShelfOfTheGivenCoefficientsIsUnityLowAndThreeDecibelsDownAtTheTop) {
    EXPECT_NEAR(std::abs(pocketShelfResponse(0.0)), 1.000, 0.001);
    // 0.841 is about -1.5 dB, and the 0.708 below is about -3 dB.
    EXPECT_NEAR(std::abs(pocketShelfResponse(6000.0)), 0.841, 0.001);
    EXPECT_NEAR(std::abs(pocketShelfResponse(12000.0)), 0.708, 0.001);
}

TEST(PocketTtsDeEssTest, TheFilterMeasuredOnTonesMatchesTheHighPassTimesTheShelf) {
    for (const double hertz : {6000.0, 12000.0, 3000.0}) {
        SCOPED_TRACE(hertz);
        // The measured half, 4800 samples, holds 600 periods at 3000 Hz, 1200 at 6000 Hz and 2400
        // at 12000 Hz. A tone that does not fit a whole number of times would leave a remainder in
        // the projection.
        std::vector<float> tone(9600);
        const double omega = 2.0 * std::numbers::pi * hertz / 24000.0;
        for (std::size_t n = 0; n < tone.size(); ++n) {
            tone[n] = static_cast<float>(0.5 * std::cos(omega * static_cast<double>(n) + 0.3));
        }
        PocketTtsSynthesizer::deEss(tone);
        // Amplitude of the settled second half by projection on the tone (whole periods).
        std::complex<double> sum = 0.0;
        // Leaves out the start-up of both filters; the high-pass start shrinks by a factor of
        // 0.9795 per sample and is negligible after 4800 of them.
        const std::size_t from = tone.size() / 2;
        for (std::size_t n = from; n < tone.size(); ++n) {
            sum += static_cast<double>(tone[n]) * std::polar(1.0, -omega * static_cast<double>(n));
        }
        const double count = static_cast<double>(tone.size() - from);
        // A real tone consists of two mirrored rotating parts and the projection catches one of
        // them, hence the factor 2. At 12000 Hz, half the sample rate, the two coincide and the
        // sum already holds the full amplitude.
        const double amplitude = std::abs(sum) * (hertz == 12000.0 ? 1.0 : 2.0) / count;
        // At 12000 Hz the samples are 0.5 * cos(0.3) with alternating sign, so the tone's height
        // is 0.5 * 0.955 = 0.478 and not 0.5.
        const double input = hertz == 12000.0 ? 0.5 * std::abs(std::cos(0.3)) : 0.5;
        // Dividing by the input height and the high-pass gain leaves the gain of the shelf by
        // itself.
        const double shelf = amplitude / (input * std::abs(pocketHighPassResponse(hertz)));
        EXPECT_NEAR(shelf, std::abs(pocketShelfResponse(hertz)), 0.001);
        if (hertz == 6000.0) {
            EXPECT_NEAR(shelf, 0.841, 0.001);
        }
        if (hertz == 12000.0) {
            EXPECT_NEAR(shelf, 0.708, 0.001);
        }
    }
}

// The same two stages run by Python in float32 steps (struct rounds every operation), for every
// list at once; lists are separated by "|" on the command line and by lines in the output.
std::optional<std::vector<std::vector<float>>> pocketPythonDeEss(const std::vector<std::vector<float>>& lists,
                                                                  const fs::path& folder) {
    // Python calculates in double, so f() rounds back to float32 after each operation, nested to
    // follow the left-to-right order of the C++ expressions. The "ok" in front of each result
    // keeps a readable line even for an empty list.
    const std::string script =
        "import struct,sys\n"
        "f=lambda v: struct.unpack('<f',struct.pack('<f',v))[0]\n"
        "a=f(0.979485691)\n"
        "b0,b1,b2,c1,c2=[f(v) for v in (0.84139514,0.0850316063,0.145818755,0.101060428,-0.173305929)]\n"
        "def run(xs):\n"
        "  if len(xs)>=2:\n"
        "    y=0.0; prev=xs[0]\n"
        "    for i in range(1,len(xs)):\n"
        "      x=xs[i]; y=f(a*f(f(y+x)-prev)); xs[i]=y; prev=x\n"
        "  if len(xs)>=3:\n"
        "    s1=0.0; s2=0.0\n"
        "    for i in range(len(xs)):\n"
        "      x=xs[i]; y=f(f(b0*x)+s1); s1=f(f(f(b1*x)+f(c1*y))+s2); s2=f(f(b2*x)+f(c2*y)); xs[i]=y\n"
        "  return xs\n"
        "for part in ' '.join(sys.argv[1:]).split('|'):\n"
        "  xs=[struct.unpack('<f',bytes.fromhex(h))[0] for h in part.split()]\n"
        "  print('ok '+' '.join(struct.pack('<f',v).hex() for v in run(xs)))\n";
    const fs::path scriptFile = folder / "pocket_deess.py";
    testsupport::writeFile(scriptFile, script);
    std::ostringstream command;
    command << "python3 " << scriptFile.string();
    for (std::size_t k = 0; k < lists.size(); ++k) {
        // Quoted because the shell would otherwise take the bar for a pipe. An empty list puts
        // nothing between its bars and still counts as a list.
        if (k > 0) command << " '|'";
        for (const float sample : lists[k]) {
            // Samples travel as bit patterns, so no decimal conversion can alter them: 0.5f is
            // 0x3f000000 and is sent as 0000003f.
            const auto bits = std::bit_cast<std::uint32_t>(sample);
            char hex[9];
            // Little-endian bytes, as struct reads them.
            std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", bits & 0xff, (bits >> 8) & 0xff, (bits >> 16) & 0xff,
                          bits >> 24);
            command << ' ' << hex;
        }
    }
    const auto output = testsupport::commandOutput(command.str());
    // A failed command and a line without the "ok" mark both give an empty optional, which the
    // test reports as a missing reference.
    if (!output) return std::nullopt;
    std::vector<std::vector<float>> results;
    std::istringstream lines(*output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word != "ok") return std::nullopt;
        std::vector<float> result;
        while (words >> word) {
            const auto value = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
            // Puts the bytes back in order: 0000003f parses as 0x3f, and moving that low byte to
            // the top gives 0x3f000000, or 0.5f.
            const std::uint32_t bits = ((value & 0xff) << 24) | (((value >> 8) & 0xff) << 16) |
                                       (((value >> 16) & 0xff) << 8) | (value >> 24);
            result.push_back(std::bit_cast<float>(bits));
        }
        results.push_back(std::move(result));
    }
    return results;
}

TEST(PocketTtsDeEssTest, AgreesWithAnIndependentFloat32RunForEveryLength) {
    testsupport::TempDir folder;
    std::vector<float> noisy(300);
    // The fixed start makes the noise the same in each run; the unsigned arithmetic wraps modulo
    // 2^32, which the language defines.
    std::uint32_t state = 12345;
    for (float& sample : noisy) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly. Divided by 2^24 they lie from 0 to just below 1,
        // and the scaling spreads them over about -0.8 to 0.8.
        sample = static_cast<float>(state >> 8) / 16777216.0f * 1.6f - 0.8f;
    }
    // Lengths 0 to 3 cover both early returns and the shortest list that gets both stages. In the
    // constant list the high-pass leaves 0.3 in front and zeros behind it, so the shelf is seen
    // answering a single pulse.
    const std::vector<std::vector<float>> inputs = {
        {}, {0.5f}, {0.5f, 0.25f}, {0.5f, 0.25f, -0.75f}, std::vector<float>(40, 0.3f), noisy};
    const auto reference = pocketPythonDeEss(inputs, folder.path());
    ASSERT_TRUE(reference.has_value());
    // Without one result per list the loop below would read past the end or compare the wrong
    // pairs.
    ASSERT_EQ(reference->size(), inputs.size());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        SCOPED_TRACE(inputs[k].size());
        std::vector<float> filtered = inputs[k];
        PocketTtsSynthesizer::deEss(filtered);
        ASSERT_EQ(filtered.size(), (*reference)[k].size());
        for (std::size_t i = 0; i < filtered.size(); ++i) {
            // The small tolerance leaves room for fused multiply-adds, which round once where the
            // script rounds twice.
            EXPECT_NEAR(filtered[i], (*reference)[k][i], 1e-6f) << i;
        }
    }
}

TEST(PocketTtsDeEssTest, ShortListsKeepTheirFirstSampleAndSkipStages) {
    std::vector<float> one = {0.5f};
    PocketTtsSynthesizer::deEss(one);
    EXPECT_EQ(one, std::vector<float>{0.5f});

    // Two samples: the high-pass alone, which leaves the first one as it was.
    std::vector<float> two = {0.5f, 0.25f};
    PocketTtsSynthesizer::deEss(two);
    EXPECT_EQ(two[0], 0.5f);
    // The filter starts from y = 0 and previous = 0.5, so the result is -0.24487. Repeating the
    // same float operations in the same order is what allows an exact comparison.
    EXPECT_EQ(two[1], 0.979485691f * (0.0f + 0.25f - 0.5f));

    // Three: the first sample passes the high-pass unchanged, so the shelf alone scales it.
    std::vector<float> three = {0.5f, 0.25f, -0.75f};
    PocketTtsSynthesizer::deEss(three);
    // The shelf starts with both delay values at zero, so the first output is simply 0.84139514 *
    // 0.5 = 0.42070.
    EXPECT_EQ(three[0], 0.84139514f * 0.5f);
}

}  // namespace
}  // namespace coravox

namespace coravox {
namespace {

// The stateful placement: both entries hand the work to the stateful session factory, whose
// sessions tag every frame with its text's index (the generator's frames carry none).
class PocketTtsSynthesizerStateTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // Runs after the members are constructed, so gate is already in force when the store loads.
    // The saved voice is four positions long, a number that the budget check below uses.
    void SetUp() override {
        pockettest::ToyPackOptions options;
        options.placement = PocketTtsModelPlacement::aneState;
        options.voiceSeqLen = 4;
        pockettest::makeToyPack(registry, temp.path(), options);
        store = std::make_shared<PocketTtsModelStore>(pocketDriverEnglish, temp.path(), PocketTtsPrecision::fp16,
                                                      PocketTtsModelPlacement::aneState,
                                                      PocketTtsComputeUnits::defaultUnits());
        store->loadIfNeeded(context);
    }

    // Starts from the machine's real capabilities and forces one flag on, so that the tests do not
    // depend on the host having it. It reads no member, which matters because gate calls it while
    // the fixture is still being constructed.
    SystemInfo::Capabilities capable() const {
        SystemInfo::Capabilities capabilities = SystemInfo::capabilities();
        capabilities.macOS15OrLater = true;
        return capabilities;
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    // Declared before store, so the override is lifted only after the store has been destroyed.
    const SystemInfo::ScopedCapabilities gate{capable()};
    std::shared_ptr<PocketTtsModelStore> store;
};

TEST_F(PocketTtsSynthesizerStateTest, StreamingAndSessionsGoThroughTheStatefulSessionFactory) {
    FrameStream stream = PocketTtsSynthesizer::synthesizeStreaming(store, "Hi.", "alba", pocketDriverTemperature, 3,
                                                                   pocketDriverTokens, pocketDriverEnglish);
    const std::vector<AudioFrame> frames = pocketDriverDrain(stream);
    ASSERT_FALSE(frames.empty());
    // The index is what tells a session's frames from the generator's; 0 stands for the single
    // text of the call.
    for (const AudioFrame& frame : frames) EXPECT_EQ(frame.utteranceIndex, std::optional<std::int64_t>(0));

    // Text, voice and seed match the streamed call, so the number of frames has to match too.
    const SynthesisResult result = PocketTtsSynthesizer::synthesize(
        store, "Hi.", "alba", pocketDriverTemperature, 3, false, pocketDriverTokens, pocketDriverEnglish);
    EXPECT_EQ(result.frameCount, static_cast<std::int64_t>(frames.size()));

    // Opened only now, so it catches none of the lines of the two synthesis calls above.
    ScopedAppLogTap tap("PocketTtsSynthesizer");
    const auto session = PocketTtsSynthesizer::makeSession(store, store->voiceData("alba"), pocketDriverTemperature,
                                                           3, pocketDriverEnglish);
    // The factory's own budget from the limit of 512; the IO path's position line is not written.
    EXPECT_EQ(session->maxTokensPerChunk(), 511 - 4);
    EXPECT_TRUE(tap.messages(Level::info).empty());
    // No text was queued and finish() was not called, so the session is ended by cancelling it.
    session->cancel();
}

TEST_F(PocketTtsSynthesizerStateTest, WithoutStatefulPredictionsTheFactorysRefusalEndsTheCall) {
    SystemInfo::Capabilities old = capable();
    old.macOS15OrLater = false;
    // Lies on top of the fixture's own override and is lifted before it. The store was already
    // loaded in SetUp with the flag on, so the calls below are the ones to meet the missing
    // capability.
    const SystemInfo::ScopedCapabilities without(old);
    const PocketTtsVoiceData voice = store->voiceData("alba");
    // The voice is fetched beforehand and no frame is read, so the refusal has to come out of the
    // entry itself and not later through a stream.
    const std::vector<std::function<void()>> calls = {
        [&] {
            PocketTtsSynthesizer::synthesizeStreaming(store, "Hi.", voice, pocketDriverTemperature, 3,
                                                      pocketDriverTokens, pocketDriverEnglish);
        },
        [&] { PocketTtsSynthesizer::makeSession(store, voice, pocketDriverTemperature, 3, pocketDriverEnglish); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(thrownBy<PocketTTSError>(call).message(),
                  "PocketTTS `.aneState` placement requires a model runtime with stateful predictions and "
                  "multifunction models.");
    }
}

}  // namespace
}  // namespace coravox
