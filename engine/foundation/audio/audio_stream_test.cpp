/*
 * Exercises AudioStream, which cuts writes of any length into windows of a set duration, each
 * stamped with its start time in seconds. Windows leave the stream either through a bound callback
 * while write runs, or by polling with readChunkIfAvailable and withChunkIfAvailable when they
 * have been left waiting. The tests write ramps of consecutive numbers, so a sample's value tells
 * its position and a lost, repeated or shifted sample shows up in a plain comparison. Small sample
 * rates keep the arithmetic easy to follow by hand. The last two tests bring in threads: callbacks
 * run asynchronously, and two readers competing for the same windows.
 */
#include "engine/foundation/audio/audio_stream.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/testing/test_audio.h"

namespace coravox {
namespace {

using Chunking = AudioStreamChunkingStrategy;
using Startup = AudioStreamStartupStrategy;

// ramp(3, 8) gives 8, 9, 10. A float holds whole numbers exactly up to 2^24, so the ramps here can
// be compared with ==.
std::vector<float> ramp(std::size_t n, float from = 1.0f) {
    std::vector<float> out(n);
    std::iota(out.begin(), out.end(), from);
    return out;
}

// One window as a callback received it. The samples are the log's own copy, so they stay valid
// after the callback has returned.
struct Delivered {
    std::vector<float> chunk;
    double start;
};

// Binds a callback that records every window.
std::shared_ptr<std::vector<Delivered>> record(AudioStream& stream) {
    // The callback holds a share of the log, so the log lives as long as either the stream's
    // callback or the test needs it.
    auto log = std::make_shared<std::vector<Delivered>>();
    stream.bind([log](const std::vector<float>& chunk, double start) { log->push_back({chunk, start}); });
    return log;
}

TEST(AudioStreamTest, SizesAndTheirFailures) {
    // With no skip given, the skip equals the window and nothing overlaps. The default capacity is
    // one window plus one skip: 16000 + 16000 = 32000 samples.
    const AudioStream plain(1.0, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    EXPECT_EQ(plain.chunkSize(), 16000);
    EXPECT_EQ(plain.skipSize(), 16000);
    EXPECT_EQ(plain.capacity(), 32000);
    EXPECT_EQ(plain.overlapSize(), 0);
    EXPECT_EQ(plain.chunkOverlap(), 0.0);
    EXPECT_EQ(plain.chunkSkip(), 1.0);
    EXPECT_EQ(plain.queueLabel(), "Coravox.AudioStream.queue");

    const AudioStream overlapping(2.0, 0.5, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    // The overlap is the window less the skip: 32000 − 8000 = 24000 samples, or 1.5 s. The default
    // store is 32000 + 8000 = 40000.
    EXPECT_EQ(overlapping.overlapSize(), 24000);
    EXPECT_EQ(overlapping.chunkOverlap(), 1.5);
    EXPECT_EQ(overlapping.capacity(), 40000);

    using Kind = AudioStreamError::Kind;
    struct Case {
        const char* name;
        double duration;
        std::optional<double> skip;
        std::optional<double> capacity;
        Kind kind;
    };
    // Rows with two faults at once pin the order of the checks: duration first, then skip, then
    // capacity.
    const std::vector<Case> cases = {
        {"skip longer than the window", 1.0, 1.5, std::nullopt, Kind::invalidChunkSkip},
        {"no skip at all", 1.0, 0.0, std::nullopt, Kind::invalidChunkSkip},
        {"an empty window", 0.0, std::nullopt, std::nullopt, Kind::invalidChunkDuration},
        {"an empty window wins over the skip", 0.0, 1.0, 0.5, Kind::invalidChunkDuration},
        {"a store smaller than a window", 1.0, 0.5, 0.9, Kind::bufferTooSmall},
        {"the skip is checked before the store", 1.0, 2.0, 0.5, Kind::invalidChunkSkip},
    };
    for (const auto& c : cases) {
        try {
            AudioStream(c.duration, c.skip, 0, Chunking::useFixedSkip, Startup::startSilent, 16000, c.capacity);
            // Reached only when the constructor did not throw. An exception of another type is not
            // caught here and fails the whole test.
            ADD_FAILURE() << c.name;
        } catch (const AudioStreamError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
        }
    }
    EXPECT_STREQ(AudioStreamError(Kind::invalidChunkSkip).what(),
                 "The operation couldn\u2019t be completed. (Coravox.AudioStreamError error 1.)");
}

TEST(AudioStreamTest, StartSilentPadsTheFirstWindowWithSilence) {
    // startSilent behaves as if the overlap, 24000 zeros, had already been written. One skip of
    // 8000 real samples then completes the first window, instead of 32000.
    AudioStream stream(2.0, 0.5, 0, Chunking::useFixedSkip, Startup::startSilent, 16000);
    auto windows = record(stream);
    stream.write(ramp(7999));
    EXPECT_TRUE(windows->empty());
    // ramp(1, 8000) is the single value 8000, so the two writes join into 1 … 8000 and complete
    // the window exactly.
    stream.write(ramp(1, 8000));
    ASSERT_EQ(windows->size(), 1u);
    const auto& first = windows->front();
    // The 24000 samples of silence lie before time 0, so the window starts at −24000 / 16000 =
    // −1.5 s.
    EXPECT_DOUBLE_EQ(first.start, -1.5);
    ASSERT_EQ(first.chunk.size(), 32000u);
    EXPECT_EQ(std::vector<float>(first.chunk.begin(), first.chunk.begin() + 24000), std::vector<float>(24000, 0.0f));
    EXPECT_EQ(std::vector<float>(first.chunk.begin() + 24000, first.chunk.end()), ramp(8000));
    // The next window starts one skip later.
    stream.write(ramp(8000, 8001));
    ASSERT_EQ(windows->size(), 2u);
    EXPECT_DOUBLE_EQ((*windows)[1].start, -1.0);
}

TEST(AudioStreamTest, RampUpGrowsTheFirstWindowsThenSlides) {
    // A rate of 4 Hz: windows of 4 samples, one sample apart.
    AudioStream stream(1.0, 0.25, 10.0, Chunking::useFixedSkip, Startup::rampUpChunkSize, 4);
    auto windows = record(stream);
    // Each write adds one sample, which is also one skip (0.25 s at 4 Hz), so each write yields
    // one window.
    for (float x = 1; x <= 6; ++x) stream.write(std::vector<float>{x});
    const std::vector<std::vector<float>> chunks = {{1}, {1, 2}, {1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6}};
    // While the window is still growing it keeps the stream's start of 10.0. From the fifth write
    // on it drops its oldest sample each time and the start advances by 0.25 s.
    const std::vector<double> starts = {10.0, 10.0, 10.0, 10.0, 10.25, 10.5};
    ASSERT_EQ(windows->size(), chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ((*windows)[i].chunk, chunks[i]) << i;
        EXPECT_DOUBLE_EQ((*windows)[i].start, starts[i]) << i;
    }
}

TEST(AudioStreamTest, TimeStampsFillGapsAndOverwriteOverlaps) {
    struct Case {
        const char* name;
        double atTime;  // the end of the second write
        std::vector<float> expected;
    };
    // Rate 1000: 100 samples written, then 100 more stamped 10 samples late,
    // on time, or 10 samples early.
    const std::vector<Case> cases = {
        {"late: ten zeros first", 0.21, [] {
             auto v = ramp(100);
             v.resize(110, 0.0f);
             auto more = ramp(100, 101);
             v.insert(v.end(), more.begin(), more.end());
             return v;
         }()},
        {"on time", 0.2, ramp(200)},
        {"early: the last ten overwritten", 0.19, [] {
             auto v = ramp(90);
             auto more = ramp(100, 101);
             v.insert(v.end(), more.begin(), more.end());
             return v;
         }()},
    };
    for (const auto& c : cases) {
        // A window exactly as long as what the store should hold.
        AudioStream probe(static_cast<double>(c.expected.size()) / 1000, std::nullopt, 0, Chunking::useFixedSkip,
                          Startup::waitForFullChunk, 1000, 1.0);
        // Stamped with its own length, 0.1 s, the first write begins at 0, where the stream
        // starts, so it causes no gap or overlap itself.
        probe.write(ramp(100), 0.1);
        probe.write(ramp(100, 101), c.atTime);
        const auto window = probe.readChunkIfAvailable();
        ASSERT_TRUE(window) << c.name;
        EXPECT_EQ(window->chunk, c.expected) << c.name;
        // Stamps such as 0.19 have no exact binary form, hence the tolerance.
        EXPECT_NEAR(window->chunkStartTime, 0.0, 1e-12) << c.name;
        // And not one sample more.
        AudioStream longer(static_cast<double>(c.expected.size() + 1) / 1000, std::nullopt, 0, Chunking::useFixedSkip,
                           Startup::waitForFullChunk, 1000, 1.0);
        longer.write(ramp(100), 0.1);
        longer.write(ramp(100, 101), c.atTime);
        // The window is one sample longer than the expected content, for example 211 samples in
        // the late case. If it were ready, the store would hold too much, which the exact-length
        // probe above could not tell.
        EXPECT_FALSE(longer.hasNewChunk()) << c.name;
    }
    // Overwriting further back than the store reaches moves its start back.
    AudioStream stream(0.05, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 1000, 1.0);
    stream.write(ramp(10), 0.01);
    stream.write(ramp(50, 101), 0.0);  // ends at 0: begins 40 samples before the stream's start
    const auto window = stream.readChunkIfAvailable();
    ASSERT_TRUE(window);
    // Fifty samples ending at 0 cover −0.05 to 0 s, so the window starts there and holds the
    // second write alone.
    EXPECT_NEAR(window->chunkStartTime, -0.05, 1e-12);
    EXPECT_EQ(window->chunk, ramp(50, 101));
}

TEST(AudioStreamTest, MostRecentKeepsOnlyTheNewestWindowAndItsOverlap) {
    AudioStream stream(1.0, 0.5, 0, Chunking::useMostRecent, Startup::waitForFullChunk, 100);
    auto windows = record(stream);
    stream.write(ramp(300));  // three windows' worth at once
    ASSERT_EQ(windows->size(), 1u);
    // Of the 300 samples just 201 … 300 are delivered. The 200 skipped ones still count towards
    // the time, hence the start of 2.0 s.
    EXPECT_EQ(windows->front().chunk, ramp(100, 201));
    EXPECT_DOUBLE_EQ(windows->front().start, 2.0);
    EXPECT_FALSE(stream.hasNewChunk());
    // The overlap stays: 50 more samples complete the next window.
    stream.write(ramp(50, 301));
    ASSERT_EQ(windows->size(), 2u);
    // The 50 samples kept, 251 … 300, and the 50 new ones form the window 251 … 350, which starts
    // 250 samples in, at 2.5 s.
    EXPECT_EQ((*windows)[1].chunk, ramp(100, 251));
    EXPECT_DOUBLE_EQ((*windows)[1].start, 2.5);
}

TEST(AudioStreamTest, FixedSkipOverflowDropsTheOldestSamples) {
    AudioStream stream(1.0, 0.5, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 100);  // store of 150
    // Nothing is bound, so the windows have to wait in the store, which keeps the newest 150
    // samples: 251 … 400.
    stream.write(ramp(400));
    std::vector<Delivered> windows;
    while (auto chunk = stream.readChunkIfAvailable()) windows.push_back({chunk->chunk, chunk->chunkStartTime});
    // The windows are 251 … 350 and 301 … 400. A third would need samples up to 450. The dropped
    // 250 samples move the first start to 2.5 s.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].chunk, ramp(100, 251));
    EXPECT_DOUBLE_EQ(windows[0].start, 2.5);
    EXPECT_EQ(windows[1].chunk, ramp(100, 301));
}

TEST(AudioStreamTest, EmptyWritesChangeNothing) {
    AudioStream stream(1.0, std::nullopt, 0, Chunking::useFixedSkip, Startup::startSilent, 4);
    int calls = 0;
    stream.bind([&](const std::vector<float>&, double) { ++calls; });
    // The stamp of 100 s lies far past the stream's end. If an empty write filled the gap up to it
    // with silence, windows would be delivered here.
    stream.write(std::vector<float>{}, 100.0);
    EXPECT_EQ(calls, 0);
    // Without a skip there is no overlap, so startSilent adds no zeros and four samples give
    // exactly one window.
    stream.write(ramp(4));
    ASSERT_EQ(calls, 1);
}

TEST(AudioStreamTest, PollingBindingAndFailingCallbacks) {
    // Windows of 4 samples, 2 apart, in a store of 12. That is room for the 8 samples below, so
    // none are dropped.
    AudioStream stream(1.0, 0.5, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4, 3.0);
    stream.write(ramp(8));  // nothing bound: windows wait
    EXPECT_TRUE(stream.hasNewChunk());
    // withChunkIfAvailable hands back the callable's result in an optional. The first window 1 + 2
    // + 3 + 4 plus its start of 0 gives 10.
    const auto sum = stream.withChunkIfAvailable([](std::vector<float> chunk, double start) {
        return std::accumulate(chunk.begin(), chunk.end(), 0.0f) + static_cast<float>(start);
    });
    ASSERT_TRUE(sum);
    EXPECT_EQ(*sum, 10.0f);

    // A failing callback ends the write; the windows it did not take stay.
    int calls = 0;
    stream.bind([&](const std::vector<float>&, double) {
        ++calls;
        throw std::runtime_error("model busy");
    });
    // Writing 9 and 10 makes a third waiting window. The callback throws on 3 … 6, which counts as
    // taken, so it is called once and 5 … 8 and 7 … 10 remain.
    EXPECT_THROW(stream.write(ramp(2, 9)), std::runtime_error);
    EXPECT_EQ(calls, 1);
    stream.unbind();
    int left = 0;
    while (stream.withChunkIfAvailable<std::deque<float>>([](const std::deque<float>&, double) {})) ++left;
    EXPECT_EQ(left, 2);
    EXPECT_FALSE(stream.withChunkIfAvailable([](std::vector<float>, double) { return 1; }));

    // A callback in another collection type, calling back into the stream.
    std::vector<std::deque<float>> got;
    stream.bind<std::deque<float>>([&](std::deque<float> chunk, double) {
        // The window has left the store before the callback runs, so none is waiting. The call
        // also shows that the stream can be asked from inside its own callback.
        EXPECT_FALSE(stream.hasNewChunk());
        got.push_back(std::move(chunk));
    });
    // The samples 9 and 10 stayed behind as overlap, so two more complete the window 9 … 12.
    stream.write(std::deque<float>{11, 12});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::deque<float>{9, 10, 11, 12}));
}

TEST(AudioStreamTest, PcmBuffersAreConvertedToTheStreamRate) {
    AudioStream stream(0.1, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    auto windows = record(stream);
    const auto samples = platform::testaudio::tone(400, 48000, 4800, 0.5f);
    auto buffer = *platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(48000), 4800);
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData(0));
    // The frame length is set apart from the capacity given to make. The 4800 frames last 0.1 s,
    // which is 1600 samples at 16 kHz and just one window.
    buffer.setFrameLength(4800);
    stream.write(buffer);
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ(windows->front().chunk.size(), 1600u);
    EXPECT_NEAR(platform::testaudio::toneLevel(windows->front().chunk, 400, 16000, 160, 1440), 0.5, 0.01);

    // A conversion failure leaves the stream as it was.
    auto fourChannels =
        *platform::PcmBuffer::make(*platform::AudioFormat::make(platform::AudioCommonFormat::pcmFormatInt16, 48000, 4, true), 48);
    fourChannels.setFrameLength(48);
    EXPECT_THROW(stream.write(fourChannels), AudioConverterError);
    // The conversion fails before anything is stored, so no silence or partial audio is left
    // behind.
    EXPECT_FALSE(stream.hasNewChunk());
}

TEST(AudioStreamTest, AsynchronousCallbacksGetEveryWindow) {
    AudioStream stream(1.0, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 10);
    std::mutex mutex;
    std::condition_variable arrived;
    std::multiset<double> starts;
    // Callbacks bound with a priority run apart from the writing thread, so the log needs a lock.
    stream.bind(TaskPriority::utility, [&](std::vector<float> chunk, double start) {
        EXPECT_EQ(chunk.size(), 10u);
        std::lock_guard lock(mutex);
        starts.insert(start);
        arrived.notify_all();
    });
    for (int i = 0; i < 5; ++i) stream.write(ramp(10));
    std::unique_lock lock(mutex);
    // The predicate is checked under the lock before waiting, so windows that arrived earlier are
    // not missed. The time limit turns a lost window into a failure instead of a hang.
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return starts.size() == 5; }));
    // The multiset sorts the starts, so the order of delivery does not matter, yet a repeated
    // window would still show.
    EXPECT_EQ(starts, (std::multiset<double>{0, 1, 2, 3, 4}));
}

TEST(AudioStreamTest, ConcurrentReadersNeverShareAWindow) {
    // The store holds 10 s, or 10000 samples, which is just what 2000 writes of 5 add up to.
    // Nothing is dropped even if the readers lag behind, so 1000 windows of 10 must come out.
    AudioStream stream(0.01, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 1000, 10.0);
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::vector<double> starts;
    auto reader = [&] {
        while (true) {
            // The flag is read before draining. Read afterwards, it could turn true just after a
            // last window had arrived, and the reader would leave that window behind.
            const bool finished = done.load();
            while (auto chunk = stream.readChunkIfAvailable()) {
                std::lock_guard lock(mutex);
                starts.push_back(chunk->chunkStartTime);
            }
            if (finished) return;
            std::this_thread::yield();
        }
    };
    std::thread a(reader), b(reader);
    for (int i = 0; i < 2000; ++i) stream.write(ramp(5));
    done = true;
    a.join();
    b.join();
    // The size shows that no window was lost, the set below that none was handed out twice. After
    // both joins, starts can be read without the lock.
    ASSERT_EQ(starts.size(), 1000u);
    std::set<long> unique;
    // Rounding to whole milliseconds keeps tiny floating-point differences from making one start
    // look like two.
    for (double s : starts) unique.insert(std::lround(s * 1000));
    EXPECT_EQ(unique.size(), 1000u);
}

}  // namespace
}  // namespace coravox
