/*
 * Tests the capture manager and its sink without hardware: a fake backend hands over sample
 * buffers and device losses on demand, and a hand-driven clock makes chunk timestamps exact. A
 * typical test starts the manager, delivers buffers and reads the returned stream with tryNext,
 * relying on a delivered buffer having been handled when deliver returns. Sizes rest on 16-bit
 * mono, where 1280 bytes are 40 ms at 16000 Hz. Sessions start and stop on the capture queue, so
 * tests flush it before they look at a session's state. Failures are told apart by their message
 * text.
 */
#include "app/controller/audio_capture_manager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/desktop/testing/fake_audio_device_enumerator.h"
#include "platform/desktop/testing/fake_capture_backend.h"
#include "platform/desktop/testing/fake_microphone_access.h"

namespace velmar {
namespace {

using platform::CaptureDevice;
using platform::CaptureStreamDescription;
using namespace std::chrono_literals;

// Format, channels, bits, rate and float flag, in that order: the properties the sink checks on
// each buffer.
CaptureStreamDescription monoInt16(double rate) {
    return {platform::audioFormatLinearPCM, 1, 16, rate, false};
}

std::vector<std::uint8_t> samplesAsBytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t s : samples) {
        // The unsigned value makes the shift work on plain bits: -32768 becomes 0x8000 and is
        // stored as 0x00, 0x80.
        auto u = static_cast<std::uint16_t>(s);
        bytes.push_back(static_cast<std::uint8_t>(u & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

std::vector<std::uint8_t> ramp(std::size_t bytes, std::uint8_t first) {
    std::vector<std::uint8_t> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        // Values wrap after 255, so 512 bytes run through the whole range twice. Buffers with
        // different first values can be told apart once joined, so a lost or misplaced copy shows.
        out[i] = static_cast<std::uint8_t>(first + i);
    }
    return out;
}

std::shared_ptr<const platform::CaptureSampleBuffer> pcm(std::vector<std::uint8_t> bytes, double rate = 16000) {
    return std::make_shared<platform::PcmSampleBuffer>(monoInt16(rate), std::move(bytes));
}

// Drains the stream and returns the chunks read before it failed with `message`.
std::size_t chunksBeforeFailure(const AudioChunkStream& stream, std::string_view message) {
    std::size_t chunks = 0;
    try {
        // Queued chunks come out first and the stream's error is thrown after the last one. An
        // empty result ends the loop without an error, which is reported below as a missing
        // failure.
        while (stream->tryNext()) {
            ++chunks;
        }
    } catch (const TavrinError& error) {
        EXPECT_EQ(error.kind(), TavrinError::Kind::message);
        EXPECT_EQ(error.text(), message);
        return chunks;
    }
    ADD_FAILURE() << "the stream did not fail";
    return chunks;
}

std::string startError(const std::function<void()>& start) {
    try {
        start();
    } catch (const TavrinError& error) {
        return error.text();
    }
    // This text equals none of the expected messages, so a start that wrongly succeeds fails the
    // comparison.
    return "(no error)";
}

class AudioCaptureManagerTest : public ::testing::Test {
protected:
    AudioCaptureManagerTest() {
        backend->defaultCaptureDevice = CaptureDevice{"default-mic", "Vestavěný mikrofon"};
        backend->knownDevices = {*backend->defaultCaptureDevice, CaptureDevice{"usb-mic", "Yeti"}};
        // The headset has one name but two identifiers, one in this list and one among the
        // discovered devices, and it is absent from knownDevices. That leads the manager to its
        // match by name.
        enumerator->devices = {{.id = 7, .inputChannels = 1, .transport = platform::audioTransportUSB,
                                .uniqueID = "coreaudio-uid-of-headset", .name = "Náhlavní souprava"}};
        backend->discoveredDevices = {CaptureDevice{"default-mic", "Vestavěný mikrofon"},
                                      CaptureDevice{"capture-uid-of-headset", "Náhlavní souprava"}};
    }

    platform::ManualClock clock;
    std::shared_ptr<platform::FakeCaptureBackend> backend = std::make_shared<platform::FakeCaptureBackend>();
    std::shared_ptr<platform::FakeAudioDeviceEnumerator> enumerator =
        std::make_shared<platform::FakeAudioDeviceEnumerator>();
    platform::FakeMicrophoneAccess access{platform::MicrophoneAuthorization::authorized};
    // Declared last, so it is destroyed before the clock and the access it holds by reference.
    AudioCaptureManager manager{backend, access, AudioInputDevices(enumerator), clock};
};

TEST_F(AudioCaptureManagerTest, SmallBuffersJoinIntoOneChunkStampedWithTheFirst) {
    auto stream = manager.start(16000, "");
    for (int i = 0; i < 3; ++i) {
        // Two buffers make 1024 bytes, short of 1280; the third brings 1536 and releases the
        // chunk. The first values 0, 7 and 14 mark which buffer is which.
        backend->deliver(pcm(ramp(512, static_cast<std::uint8_t>(i * 7))));
        if (i < 2) {
            EXPECT_FALSE(stream->tryNext()) << "a chunk before 1280 bytes";
        }
        // Runs after the third buffer too, so the clock stands at 1000.048 when the next chunk
        // begins.
        clock.advance(16ms);
    }
    auto chunk = stream->tryNext();
    ASSERT_TRUE(chunk);
    ASSERT_EQ(chunk->data.size(), 1536u);
    EXPECT_DOUBLE_EQ(chunk->capturedAt, 1000.0);
    auto expected = ramp(512, 0);
    for (std::uint8_t first : {7, 14}) {
        auto part = ramp(512, first);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(chunk->data, expected);

    // The next chunk starts its own clock.
    backend->deliver(pcm(ramp(1280, 0)));
    auto next = stream->tryNext();
    ASSERT_TRUE(next);
    EXPECT_DOUBLE_EQ(next->capturedAt, 1000.048);
}

TEST_F(AudioCaptureManagerTest, ChunksHoldAtLeastFortyMilliseconds) {
    struct Case {
        int rate;
        std::size_t targetBytes;
    } cases[] = {{16000, 1280}, {24000, 1920}, {8000, 640}};
    for (const auto& c : cases) {
        auto stream = manager.start(c.rate, "");
        // One sample short of the target must hold the chunk back, and the last sample must
        // release it. The targets are the rate times 2 / 25, such as 8000 * 2 / 25 = 640.
        backend->deliver(pcm(std::vector<std::uint8_t>(c.targetBytes - 2), c.rate));
        EXPECT_FALSE(stream->tryNext()) << c.rate;
        backend->deliver(pcm(std::vector<std::uint8_t>(2), c.rate));
        auto chunk = stream->tryNext();
        ASSERT_TRUE(chunk) << c.rate;
        EXPECT_EQ(chunk->data.size(), c.targetBytes);
        // Each pass starts a new session, so the last one in the list carries this pass's
        // settings.
        EXPECT_EQ(backend->sessions().back()->settings,
                  (platform::CaptureAudioSettings{platform::audioFormatLinearPCM, double(c.rate), 1, 16, false, false,
                                                  false}));
    }
}

TEST_F(AudioCaptureManagerTest, EmptyBuffersAreIgnoredAndDoNotStartTheChunkClock) {
    auto stream = manager.start(16000, "");
    backend->deliver(pcm({}));
    // Had the empty buffer started the chunk, the stamp would be 1000.0 instead of 1000.5.
    clock.advance(500ms);
    backend->deliver(pcm(std::vector<std::uint8_t>(1280)));
    auto chunk = stream->tryNext();
    ASSERT_TRUE(chunk);
    EXPECT_DOUBLE_EQ(chunk->capturedAt, 1000.5);
}

TEST_F(AudioCaptureManagerTest, UnexpectedFormatsFailTheStreamAndLaterBuffersAreIgnored) {
    // The case with float samples also has 32 bits, so the flag gets a case of its own with 16
    // bits. The last two cases lack a description or data altogether, which must fail the stream
    // and not pass as an empty buffer.
    struct Case {
        const char* what;
        std::shared_ptr<const platform::CaptureSampleBuffer> buffer;
    } cases[] = {
        {"two channels", std::make_shared<platform::PcmSampleBuffer>(
                             CaptureStreamDescription{platform::audioFormatLinearPCM, 2, 16, 16000, false},
                             std::vector<std::uint8_t>(1280))},
        {"float samples", std::make_shared<platform::PcmSampleBuffer>(
                              CaptureStreamDescription{platform::audioFormatLinearPCM, 1, 32, 16000, true},
                              std::vector<std::uint8_t>(1280))},
        {"float flag alone", std::make_shared<platform::PcmSampleBuffer>(
                                 CaptureStreamDescription{platform::audioFormatLinearPCM, 1, 16, 16000, true},
                                 std::vector<std::uint8_t>(1280))},
        {"another rate", pcm(std::vector<std::uint8_t>(1280), 44100)},
        {"not linear PCM", std::make_shared<platform::PcmSampleBuffer>(
                               CaptureStreamDescription{platform::fourCharCode("aac "), 1, 16, 16000, false},
                               std::vector<std::uint8_t>(1280))},
        {"no format description",
         std::make_shared<platform::PcmSampleBuffer>(std::nullopt, std::vector<std::uint8_t>(1280))},
        {"no data buffer", std::make_shared<platform::PcmSampleBuffer>(monoInt16(16000), std::nullopt)},
    };
    // Each odd buffer is sent between two good ones. A count of exactly 1 shows that the chunk
    // before the failure stays readable and the one after it is ignored.
    for (const auto& c : cases) {
        auto stream = manager.start(16000, "");
        backend->deliver(pcm(std::vector<std::uint8_t>(1280)));
        backend->deliver(c.buffer);
        backend->deliver(pcm(std::vector<std::uint8_t>(1280)));
        EXPECT_EQ(chunksBeforeFailure(stream, CaptureSink::formatMessage), 1u) << c.what;
    }
}

TEST_F(AudioCaptureManagerTest, FractionOfTheRateIsIgnored) {
    auto stream = manager.start(16000, "");
    // The rate is truncated to 16000 before it is compared, so the chunk is accepted.
    backend->deliver(pcm(std::vector<std::uint8_t>(1280), 16000.75));
    EXPECT_TRUE(stream->tryNext());
}

TEST_F(AudioCaptureManagerTest, UnreadableBufferFailsTheStream) {
    auto stream = manager.start(16000, "");
    // Format and length pass the checks here, so the failure comes from copying the data. The good
    // buffer that follows must add no chunk.
    backend->deliver(std::make_shared<platform::UnreadableSampleBuffer>(monoInt16(16000), 1280));
    backend->deliver(pcm(std::vector<std::uint8_t>(1280)));
    EXPECT_EQ(chunksBeforeFailure(stream, CaptureSink::readMessage), 0u);
}

TEST_F(AudioCaptureManagerTest, LostDeviceFailsTheStreamOnce) {
    auto stream = manager.start(16000, "");
    backend->deliver(pcm(std::vector<std::uint8_t>(1280)));
    // The first loss fails the stream. The buffer and the second loss after it meet a sink that
    // has already failed, so neither a chunk nor another error is added.
    backend->loseDevice();
    backend->deliver(pcm(std::vector<std::uint8_t>(1280)));
    backend->loseDevice();
    EXPECT_EQ(chunksBeforeFailure(stream, CaptureSink::disconnectedMessage), 1u);
}

TEST_F(AudioCaptureManagerTest, SlowConsumerEndsTheStreamWithTheNetworkMessage) {
    auto stream = manager.start(16000, "");
    // Nothing is read during the loop. The first 150 chunks fill the stream, the 151st is dropped
    // and fails it, and the last four are ignored. The 150 queued chunks can still be read before
    // the error.
    for (std::size_t i = 0; i < CaptureSink::streamLimit + 5; ++i) {
        backend->deliver(pcm(std::vector<std::uint8_t>(1280)));
    }
    EXPECT_EQ(chunksBeforeFailure(stream, CaptureSink::overflowMessage), CaptureSink::streamLimit);
}

TEST_F(AudioCaptureManagerTest, ConsumerThatKeepsUpNeverOverflows) {
    auto stream = manager.start(16000, "");
    // The limit counts unread chunks and not the total, so 450 of them pass when each is read at
    // once.
    for (std::size_t i = 0; i < CaptureSink::streamLimit * 3; ++i) {
        backend->deliver(pcm(std::vector<std::uint8_t>(1280)));
        ASSERT_TRUE(stream->tryNext());
    }
    manager.stop();
    // An empty result without an exception is the normal end of a stream.
    EXPECT_FALSE(stream->next());
}

TEST(CaptureSinkLevel, FollowsTheLouderOfRmsAndHalfThePeak) {
    std::vector<std::int16_t> square(640);
    for (std::size_t i = 0; i < square.size(); ++i) {
        // The sign flips every 20 samples between the two extremes, so the RMS is practically 1,
        // or 0 dB. That gives 52 / 38, about 1.37, which is clamped to 1.
        square[i] = (i / 20) % 2 ? 32767 : -32768;
    }
    std::vector<std::int16_t> sine(640);
    for (std::size_t i = 0; i < sine.size(); ++i) {
        // The RMS of 0.0707 beats half the peak, 0.05, and gives the expected 0.763. The 640
        // samples hold 17.6 periods, not a whole number, so the case needs a small tolerance.
        sine[i] = static_cast<std::int16_t>(std::lrint(0.1 * 32768 * std::sin(2 * M_PI * 440 * double(i) / 16000)));
    }
    // One click in silence: half its peak (-20 dBFS) beats its RMS.
    std::vector<std::int16_t> click(640, 0);
    // 6554 / 32768 is 0.2, so half the peak is 0.1, while the RMS is 0.2 / sqrt(640), about 0.008.
    // The level is then 32 / 38, about 0.842.
    click[100] = 6554;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        float level;
        float tolerance;
    } cases[] = {
        {"silence", samplesAsBytes(std::vector<std::int16_t>(640, 0)), 0.0f, 0.0f},
        {"full-scale square", samplesAsBytes(square), 1.0f, 0.0f},
        {"sine with peak 0.1", samplesAsBytes(sine), 0.763f, 0.005f},
        {"single click", samplesAsBytes(click), (-20.0f + 52.0f) / 38.0f, 0.005f},
        {"no bytes", {}, 0.0f, 0.0f},
        {"half a sample", {0xff}, 0.0f, 0.0f},
        {"odd byte ignored", {0x00, 0x80, 0x7f}, 1.0f, 0.0f},
    };
    // The last three cases concern length. No bytes and a single byte both hold zero samples and
    // give 0; three bytes hold the one sample -32768 and give 1.
    for (const auto& c : cases) {
        EXPECT_NEAR(CaptureSink::level(c.bytes), c.level, c.tolerance) << c.what;
    }
}

TEST_F(AudioCaptureManagerTest, StartRefusesWithoutPermission) {
    // A status not yet determined is refused just like a denied one.
    for (auto status : {platform::MicrophoneAuthorization::notDetermined, platform::MicrophoneAuthorization::denied,
                        platform::MicrophoneAuthorization::restricted}) {
        access.setStatus(status);
        EXPECT_EQ(startError([&] { manager.start(16000, ""); }), "Povolte mikrofon v nastavení Velmaru.");
    }
    // The permission is checked before a device is chosen or a session made, and start does not
    // ask the user for it.
    EXPECT_TRUE(backend->sessions().empty());
    EXPECT_EQ(access.requestCount(), 0u);
}

TEST_F(AudioCaptureManagerTest, StartFailuresNameTheDeviceAndLeaveNothingRunning) {
    struct Case {
        const char* what;
        std::function<void(platform::FakeCaptureBackend&)> arrange;
        std::string deviceID;
        std::string message;
    } cases[] = {
        {"no default input", [](auto& b) { b.defaultCaptureDevice.reset(); }, "",
         std::string(AudioCaptureManager::noMicrophoneMessage)},
        {"device gone", [](auto&) {}, "unplugged-mic", std::string(CaptureSink::disconnectedMessage)},
        {"input cannot be made", [](auto& b) { b.inputFails = true; }, "usb-mic", "Mikrofon „Yeti“ nelze otevřít."},
        {"input refused", [](auto& b) { b.inputRefused = true; }, "usb-mic",
         "Mikrofon „Yeti“ nelze použít pro nahrávání."},
        {"output refused", [](auto& b) { b.outputRefused = true; }, "usb-mic",
         std::string(AudioCaptureManager::outputMessage)},
    };
    for (const auto& c : cases) {
        // Each case gets its own backend, so the fault arranged for one does not reach the next.
        auto fresh = std::make_shared<platform::FakeCaptureBackend>();
        fresh->defaultCaptureDevice = backend->defaultCaptureDevice;
        fresh->knownDevices = backend->knownDevices;
        AudioCaptureManager subject(fresh, access, AudioInputDevices(enumerator), clock);
        // Recording begins before the fault is arranged, to show what a failing start does to a
        // capture already running.
        auto previous = subject.start(16000, "default-mic");
        c.arrange(*fresh);
        EXPECT_EQ(startError([&] { subject.start(16000, c.deviceID); }), c.message) << c.what;
        EXPECT_FALSE(previous->next()) << "the previous stream ends normally: " << c.what;
        subject.stop();  // the failed start stored nothing to stop
        // The stop of the first session is only queued, so its flags are read after the queue has
        // been worked off.
        fresh->flush();
        const auto& sessions = fresh->sessions();
        EXPECT_FALSE(sessions.front()->running) << c.what;
        // The single stop comes from the failing start; the explicit stop above must not add a
        // second.
        EXPECT_EQ(sessions.front()->stops, 1) << c.what;
        // Later sessions belong to the failed start and must have been neither started nor
        // stopped. The first two cases throw while choosing a device, before a session is made, so
        // they have none to check.
        for (std::size_t i = 1; i < sessions.size(); ++i) {
            EXPECT_EQ(sessions[i]->starts + sessions[i]->stops, 0) << c.what;
        }
    }
}

TEST_F(AudioCaptureManagerTest, DeviceChoice) {
    struct Case {
        std::string deviceID;
        std::string captured;
        std::string name;
    } cases[] = {
        {"", "default-mic", "Vestavěný mikrofon"},
        {"usb-mic", "usb-mic", "Yeti"},
        // Unknown to the capture system, listed under another uid: found by its name.
        {"coreaudio-uid-of-headset", "capture-uid-of-headset", "Náhlavní souprava"},
    };
    for (const auto& c : cases) {
        // Each start ends the recording before it, so no stop is needed between cases.
        manager.start(24000, c.deviceID);
        EXPECT_EQ(backend->sessions().back()->device->uniqueID, c.captured);
        EXPECT_EQ(manager.activeDeviceName(), c.name);
    }
}

TEST_F(AudioCaptureManagerTest, ListedDeviceWithoutACaptureNamesakeIsNotConnected) {
    // Names are compared whole, so a device whose name merely begins the same is no match.
    backend->discoveredDevices = {CaptureDevice{"other", "Náhlavní souprava 2"}};
    EXPECT_EQ(startError([&] { manager.start(16000, "coreaudio-uid-of-headset"); }),
              "Vybraný mikrofon není připojen. Zvolte jiný v nastavení Velmaru.");
    // The active name is set only after a device has been chosen, so it is still empty here.
    EXPECT_EQ(manager.activeDeviceName(), "");
}

TEST_F(AudioCaptureManagerTest, SessionRunsOnTheCaptureQueueUntilStopped) {
    auto stream = manager.start(16000, "");
    // start only queues the session's run, so the running flag can be relied on only after this
    // flush.
    backend->flush();
    const auto& session = backend->sessions().back();
    EXPECT_TRUE(session->committed);
    EXPECT_TRUE(session->running);
    backend->deliver(pcm(std::vector<std::uint8_t>(1000)));  // pending bytes are dropped at stop

    manager.stop();
    // The second call finds neither session nor stream, so the session is still stopped only once.
    manager.stop();
    backend->flush();
    EXPECT_FALSE(session->running);
    EXPECT_EQ(session->stops, 1);
    EXPECT_FALSE(stream->next());

    // A buffer still in flight after the stop reaches a finished stream and goes nowhere.
    backend->deliver(pcm(std::vector<std::uint8_t>(1280)));
    EXPECT_FALSE(stream->next());
}

TEST_F(AudioCaptureManagerTest, StartWhileCapturingFinishesTheOldStreamNormally) {
    auto first = manager.start(16000, "");
    backend->deliver(pcm(std::vector<std::uint8_t>(1280)));
    auto second = manager.start(16000, "usb-mic");
    // Ending a stream normally keeps what is queued: the chunk comes out first and the end after
    // it.
    EXPECT_TRUE(first->next());
    EXPECT_FALSE(first->next());
    // The old session's stop and the new one's start go through the same queue in that order; one
    // flush covers both.
    backend->flush();
    EXPECT_FALSE(backend->sessions()[0]->running);
    EXPECT_TRUE(backend->sessions()[1]->running);
    backend->deliver(pcm(std::vector<std::uint8_t>(1280)));
    EXPECT_TRUE(second->tryNext());
}

TEST_F(AudioCaptureManagerTest, FailedStreamRecoversOnlyThroughTheNextStart) {
    auto failed = manager.start(16000, "");
    backend->deliver(pcm(std::vector<std::uint8_t>(1280), 48000));
    // This start also stops the failed recording, yet the old stream keeps its error and does not
    // turn into one that ended normally. The new recording has a sink of its own, so the earlier
    // failure does not block its buffers.
    auto fresh = manager.start(16000, "");
    backend->deliver(pcm(std::vector<std::uint8_t>(1280)));
    EXPECT_EQ(chunksBeforeFailure(failed, CaptureSink::formatMessage), 0u);
    EXPECT_TRUE(fresh->tryNext());
}

}  // namespace
}  // namespace velmar
