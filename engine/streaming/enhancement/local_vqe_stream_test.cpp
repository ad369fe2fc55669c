/*
 * Drives LocalVqeStream over a synthetic model whose output can be computed in closed form, so
 * streamed audio is compared sample by sample with expectedEnhancement. A test builds a
 * SyntheticLocalVqe from options, gets a stream for it through streamOver, feeds signals to
 * enhance and flush, then reads the recorded calls to see what reached the model. The model is
 * stateful: it delays the signal and adds a term for past energy, so lost, repeated or leftover
 * state shows up in the samples. The threaded tests hold a model call open at a gate, which fixes
 * the moment at which a stop or a second caller arrives.
 */
#include "engine/streaming/enhancement/local_vqe_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/streaming/enhancement/local_vqe_config.h"
#include "engine/streaming/enhancement/local_vqe_error.h"
#include "engine/streaming/enhancement/local_vqe_manager.h"
#include "engine/streaming/enhancement/testing/synthetic_local_vqe.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/multi_array.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using localvqetest::SyntheticLocalVqe;
using localvqetest::SyntheticVqeOptions;
using platform::ml::MultiArrayDataType;

using VqeSamples = std::vector<float>;

// Overwrites samplesPerCall in whatever options are passed and keeps the rest, so a case states
// just its deviation from a model that fits the chunk.
SyntheticVqeOptions sized(LocalVqeChunk chunk, SyntheticVqeOptions options = {}) {
    options.samplesPerCall = samplesPerCall(chunk);
    return options;
}

// The manager is a temporary that is gone when this returns; the stream lives on because it holds
// the model through its own shared_ptr. Throws what construction throws, which the tensor checks
// below rely on.
std::shared_ptr<LocalVqeStream> streamOver(const SyntheticLocalVqe& vqe, LocalVqeChunk chunk) {
    return LocalVqeManager(LocalVqeConfig{LocalVqeVariant::v13, chunk}, vqe.model()).makeStream();
}

// Requires from + count <= samples.size(). The casts are there because iterator offsets are
// signed.
VqeSamples slice(const VqeSamples& samples, std::size_t from, std::size_t count) {
    return VqeSamples(samples.begin() + static_cast<std::ptrdiff_t>(from),
                   samples.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// What the model received as "mic" over the recorded calls, in call order and including the zero
// padding of a flush.
VqeSamples joinedMic(const SyntheticLocalVqe& vqe) {
    VqeSamples joined;
    for (const auto& call : vqe.calls()) joined.insert(joined.end(), call.mic.begin(), call.mic.end());
    return joined;
}

// The size is asserted first because the loop indexes both vectors by actual's length. ASSERT
// leaves just this helper, at the first bad sample, so one shift gives one message and the calling
// test goes on.
void expectSamplesNear(const VqeSamples& actual, const VqeSamples& expected, float tolerance, const std::string& label) {
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_NEAR(actual[i], expected[i], tolerance) << label << ", sample " << i;
    }
}

// A stream that forgot everything: flushing it yields nothing and calls nothing.
void expectFresh(LocalVqeStream& stream, const SyntheticLocalVqe& vqe, const std::string& label) {
    // Compared with the count taken here, not with zero, because the model has usually been called
    // before. Leftover pending audio would make flush return samples, so both checks together show
    // that nothing remained.
    const std::size_t calls = vqe.callCount();
    EXPECT_TRUE(stream.flush().empty()) << label;
    EXPECT_EQ(vqe.callCount(), calls) << label;
}

// Polls until the condition holds. The lock exposes a waiting count to read, so this is how a test
// learns that another thread has joined the queue.
void awaitQueue(const std::function<bool()>& condition) {
    while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Each refused case departs from a fitting model in one respect, and the exact message tells which
// check rejected it.
TEST(LocalVqeStreamTest, ConstructionChecksTheModelsTensors) {
    struct Case {
        std::string label;
        LocalVqeChunk chunk;
        SyntheticVqeOptions options;
        std::optional<std::string> message;  // none: the stream is made
    };
    // Starts from options that fit the chunk and applies one change, so a refusal can come from
    // nothing else.
    const auto with = [](LocalVqeChunk chunk, auto change) {
        SyntheticVqeOptions options = sized(chunk);
        change(options);
        return options;
    };
    // The samples per call are an element count, not a shape: {2, 2048} holds 4096 and is
    // accepted. "ref" must have the very shape of "mic", so {4096} is refused beside {1, 4096}
    // although the counts agree. The message gives the count of "mic", hence 4096 on both sides in
    // the two "ref" cases.
    const std::vector<Case> cases{
        {"realtime", LocalVqeChunk::realtime16ms, sized(LocalVqeChunk::realtime16ms), std::nullopt},
        {"batch", LocalVqeChunk::batch256ms, sized(LocalVqeChunk::batch256ms), std::nullopt},
        {"another shape of the same count", LocalVqeChunk::batch256ms,
         with(LocalVqeChunk::batch256ms, [](auto& o) { o.micShape = {2, 2048}; }), std::nullopt},
        {"no mic", LocalVqeChunk::batch256ms, with(LocalVqeChunk::batch256ms, [](auto& o) { o.withMic = false; }),
         "model lacks 'mic'/'ref' inputs"},
        {"no ref", LocalVqeChunk::batch256ms, with(LocalVqeChunk::batch256ms, [](auto& o) { o.withRef = false; }),
         "model lacks 'mic'/'ref' inputs"},
        {"mic not an array", LocalVqeChunk::batch256ms,
         with(LocalVqeChunk::batch256ms, [](auto& o) { o.scalarMic = true; }), "model lacks 'mic'/'ref' inputs"},
        {"256-sample model for 256 ms", LocalVqeChunk::batch256ms, sized(LocalVqeChunk::realtime16ms),
         "model consumes 256 samples per call, expected 4096"},
        {"4096-sample model for 16 ms", LocalVqeChunk::realtime16ms, sized(LocalVqeChunk::batch256ms),
         "model consumes 4096 samples per call, expected 256"},
        {"ref of another count", LocalVqeChunk::batch256ms,
         with(LocalVqeChunk::batch256ms, [](auto& o) { o.refShape = {1, 2048}; }),
         "model consumes 4096 samples per call, expected 4096"},
        {"ref of another rank", LocalVqeChunk::batch256ms,
         with(LocalVqeChunk::batch256ms, [](auto& o) { o.refShape = {4096}; }),
         "model consumes 4096 samples per call, expected 4096"},
        {"state without output", LocalVqeChunk::batch256ms,
         with(LocalVqeChunk::batch256ms, [](auto& o) { o.statesWithoutOutput = {"b_gru"}; }),
         "state 'b_gru' has no matching output"},
        {"no states", LocalVqeChunk::batch256ms, with(LocalVqeChunk::batch256ms, [](auto& o) { o.withStates = false; }),
         "model exposes no in_*/out_* state tensors"},
    };
    for (const Case& c : cases) {
        const SyntheticLocalVqe vqe(c.options);
        if (!c.message) {
            const auto stream = streamOver(vqe, c.chunk);
            EXPECT_EQ(stream->samplesPerCall(), samplesPerCall(c.chunk)) << c.label;
            // "in_flag" is no multi-array: not a state.
            EXPECT_EQ(stream->stateCount(), 2) << c.label;
            continue;
        }
        // The error has to come out of making the stream, not out of a later enhance.
        const auto error = testsupport::thrownBy<LocalVqeError>([&] { streamOver(vqe, c.chunk); });
        EXPECT_EQ(error.kind(), LocalVqeError::Kind::modelLoadingFailed) << c.label;
        EXPECT_EQ(error.message(), *c.message) << c.label;
        // message() is the bare reason, while what() puts the text for the error's kind in front
        // of it.
        EXPECT_EQ(std::string(error.what()), "Failed to load LocalVQE model: " + *c.message) << c.label;
        // The checks work from the model's descriptions alone; a refused model has not run a
        // prediction.
        EXPECT_EQ(vqe.callCount(), 0u);
    }
}

// Each feed is one enhance call; the outputs and the flush together are the whole enhanced signal,
// aligned with the input, whatever the pieces.
TEST(LocalVqeStreamTest, ChunksTheInputDropsTheDelayAndFlushesExactlyTheRest) {
    // returned needs one entry per feed, as the loop indexes both with i. The call counts are
    // totals for the model since it was made, so callsAfterFlush includes callsBeforeFlush.
    struct Case {
        std::string label;
        LocalVqeChunk chunk;
        std::vector<std::size_t> feeds;
        std::vector<std::size_t> returned;  // per feed
        std::size_t callsBeforeFlush;
        std::size_t flushed;
        std::size_t callsAfterFlush;  // in all
    };
    // Take "realtime 1000": three whole chunks of 256 run, 768 samples come out and the 256 of
    // delay are dropped, leaving 512. The flush owes 1000 - 512 = 488. To push the last sample
    // through the delay the model must consume 1000 + 256 = 1256 samples, which takes five calls.
    // "batch one short of a chunk" needs 4095 + 256 = 4351, hence two calls of 4096.
    const std::vector<Case> cases{
        {"realtime 1000", LocalVqeChunk::realtime16ms, {1000}, {512}, 3, 488, 5},
        {"batch 1000", LocalVqeChunk::batch256ms, {1000}, {0}, 0, 1000, 1},
        {"realtime 512", LocalVqeChunk::realtime16ms, {512}, {256}, 2, 256, 3},
        {"fresh flush", LocalVqeChunk::realtime16ms, {}, {}, 0, 0, 0},
        {"empty enhance", LocalVqeChunk::batch256ms, {0}, {0}, 0, 0, 0},
        {"realtime pieces", LocalVqeChunk::realtime16ms, {100, 200, 300, 57}, {0, 0, 256, 0}, 2, 401, 4},
        {"realtime one chunk", LocalVqeChunk::realtime16ms, {256}, {0}, 1, 256, 2},
        {"batch pieces", LocalVqeChunk::batch256ms, {4096, 4096, 100}, {3840, 4096, 0}, 2, 356, 3},
        {"batch one short of a chunk", LocalVqeChunk::batch256ms, {4095}, {0}, 0, 4095, 2},
    };
    for (const Case& c : cases) {
        const SyntheticLocalVqe vqe(sized(c.chunk));
        const auto stream = streamOver(vqe, c.chunk);
        std::size_t total = 0;
        for (const std::size_t feed : c.feeds) total += feed;
        // Different seeds for the two signals: if the stream swapped them or cut them at different
        // places, the comparisons with the recorded calls below would fail.
        const VqeSamples mic = localvqetest::testSignal(total, 1);
        const VqeSamples ref = localvqetest::testSignal(total, 2);

        VqeSamples output;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < c.feeds.size(); ++i) {
            // A feed need not fill a chunk. In "realtime pieces" 100 and 200 samples run nothing
            // and one call, whose output is all delay, so both return 0; the 300 that follow
            // complete the second chunk and 256 samples come out.
            const VqeSamples part = stream->enhance(slice(mic, offset, c.feeds[i]), slice(ref, offset, c.feeds[i]));
            EXPECT_EQ(part.size(), c.returned[i]) << c.label << ", feed " << i;
            output.insert(output.end(), part.begin(), part.end());
            offset += c.feeds[i];
        }
        // Read before flush, which makes calls of its own.
        EXPECT_EQ(vqe.callCount(), c.callsBeforeFlush) << c.label;
        const VqeSamples rest = stream->flush();
        EXPECT_EQ(rest.size(), c.flushed) << c.label;
        EXPECT_EQ(vqe.callCount(), c.callsAfterFlush) << c.label;
        output.insert(output.end(), rest.begin(), rest.end());

        // A tolerance is needed because the expectation sums energy in double while the model
        // carries it in float.
        expectSamplesNear(output, localvqetest::expectedEnhancement(mic, samplesPerCall(c.chunk)), 1e-4f, c.label);
        // The model saw the signals in order, then zeros up to whole chunks.
        VqeSamples padded = mic;
        // This resize can only lengthen, since the calls cover the whole input: 5 * 256 = 1280 for
        // 1000 samples. For a stream that was given nothing it stays at zero.
        padded.resize(c.callsAfterFlush * static_cast<std::size_t>(samplesPerCall(c.chunk)), 0.0f);
        // Compared exactly, as the stream passes input samples on without any arithmetic.
        EXPECT_EQ(joinedMic(vqe), padded) << c.label;
        VqeSamples paddedRef = ref;
        paddedRef.resize(padded.size(), 0.0f);
        EXPECT_EQ(vqe.joinedReference(), paddedRef) << c.label;
        // A second flush right after the first must find nothing, even though the first one padded
        // with zeros and advanced the model's state.
        expectFresh(*stream, vqe, c.label);
    }
}

TEST(LocalVqeStreamTest, StateOutputsAreTheNextCallsInputsAndStartAtZero) {
    const SyntheticLocalVqe vqe(sized(LocalVqeChunk::realtime16ms));
    const auto stream = streamOver(vqe, LocalVqeChunk::realtime16ms);
    // Exactly three chunks and no flush, so the calls recorded are the three that enhance makes.
    stream->enhance(localvqetest::testSignal(3 * 256), VqeSamples(3 * 256, 0.0f));
    const auto calls = vqe.calls();
    // Has to stop the test on failure, because the code below indexes calls[0].
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& [name, values] : calls[0].stateIn) {
        // The size comes from the recorded values themselves; the check is that each state tensor
        // of the first call is all zeros.
        EXPECT_EQ(values, VqeSamples(values.size(), 0.0f)) << name;
    }
    for (std::size_t i = 1; i < calls.size(); ++i) {
        for (const char* name : {"a_conv", "b_gru"}) {
            // Identity, not equality: the array the model returned must be the very one it is
            // given next.
            EXPECT_TRUE(calls[i].stateInArrays.at(name).isSameArray(calls[i - 1].stateOutArrays.at(name)))
                << name << " was copied before call " << i;
        }
        // The model adds 1 to this element on each call, so call i must see i. A state that was
        // skipped or restarted would break the sequence.
        EXPECT_EQ(calls[i].stateIn.at("a_conv")[0], static_cast<float>(i));
    }
}

// The energy term makes this sensitive: if any state of the first signal survived, it would be
// added to the samples of the second one.
TEST(LocalVqeStreamTest, AfterFlushOrResetTheSameSignalGivesWhatANewStreamGives) {
    enum class Between { flush, reset, resetWithPending };
    // Both chunk sizes are run, because the same lengths leave different amounts pending: 5000
    // samples leave 136 with chunks of 256 and 904 with chunks of 4096.
    for (const LocalVqeChunk chunk : allCases<LocalVqeChunk>()) {
        const VqeSamples first = localvqetest::testSignal(5000, 3);
        const VqeSamples second = localvqetest::testSignal(4500, 4);
        const VqeSamples zeros(second.size(), 0.0f);
        // Used for the fresh stream and the reused one alike, so both get the same feeds and hence
        // the same chunk boundaries.
        const auto enhanceAll = [&](LocalVqeStream& stream) {
            VqeSamples output = stream.enhance(second, zeros);
            const VqeSamples rest = stream.flush();
            output.insert(output.end(), rest.begin(), rest.end());
            return output;
        };
        // The expected output comes from a model of its own, so its calls do not mix with those
        // counted on the reused stream's model.
        const SyntheticLocalVqe freshModel(sized(chunk));
        const VqeSamples expected = enhanceAll(*streamOver(freshModel, chunk));

        for (const Between between : {Between::flush, Between::reset, Between::resetWithPending}) {
            const SyntheticLocalVqe vqe(sized(chunk));
            const auto stream = streamOver(vqe, chunk);
            // 4100 is four samples past 16 * 256 and past 1 * 4096, so with either chunk size a
            // short remainder is pending when reset arrives.
            const std::size_t firstLength = between == Between::resetWithPending ? 4100 : first.size();
            stream->enhance(slice(first, 0, firstLength), VqeSamples(firstLength, 0.0f));
            if (between == Between::flush) stream->flush();
            else stream->reset();
            // Taken after flush or reset, since a flush adds calls that still belong to the first
            // signal.
            const std::size_t callsBefore = vqe.callCount();
            const std::string label = std::string(rawValue(chunk)) + " after " +
                                      (between == Between::flush ? "flush" : "reset");
            // Exact equality is possible here because both sides run the same float arithmetic on
            // the same chunks.
            EXPECT_EQ(enhanceAll(*stream), expected) << label;
            const auto calls = vqe.calls();
            // Guards the index on the next line, which needs at least one call for the second
            // signal.
            ASSERT_GT(calls.size(), callsBefore) << label;
            // Both elements zero means that the call count and the stored energy have started
            // over.
            EXPECT_EQ(calls[callsBefore].stateIn.at("a_conv"), VqeSamples(2, 0.0f)) << label;
        }
    }
}

// Covers errors thrown by the model and outputs that turn out unusable after a call; both must
// surface as the same kind of LocalVqeError.
TEST(LocalVqeStreamTest, AFailingModelCallLeavesTheStreamFresh) {
    struct Case {
        std::string label;
        SyntheticVqeOptions options;
        std::size_t feed;
        bool failsInFlush;
        std::string message;
    };
    const auto realtime = [](auto change) {
        SyntheticVqeOptions options = sized(LocalVqeChunk::realtime16ms);
        change(options);
        return options;
    };
    // Call indices start at 0. Feeding 1000 samples makes calls 0 to 2 in enhance and starts flush
    // at call 3, so failAtCall 1 hits enhance and 3 hits flush. 300 samples make one call, which
    // is enough to notice a missing output.
    const std::vector<Case> cases{
        {"prediction throws", realtime([](auto& o) { o.failAtCall = 1; }), 1000, false, "synthetic failure at call 1"},
        {"prediction throws in flush", realtime([](auto& o) { o.failAtCall = 3; }), 1000, true,
         "synthetic failure at call 3"},
        {"state output no array", realtime([](auto& o) { o.statesWithScalarOutput = {"b_gru"}; }), 300, false,
         "missing state output 'b_gru'"},
        {"no enhanced output", realtime([](auto& o) { o.withEnhanced = false; }), 300, false,
         "missing 'enhanced' output"},
    };
    for (const Case& c : cases) {
        const SyntheticLocalVqe vqe(c.options);
        const auto stream = streamOver(vqe, LocalVqeChunk::realtime16ms);
        const VqeSamples mic = localvqetest::testSignal(c.feed);
        // Both operations are inside the lambda, so whichever one fails provides the error; after
        // a failure in enhance the flush is not reached.
        const auto error = testsupport::thrownBy<LocalVqeError>([&] {
            stream->enhance(mic, VqeSamples(mic.size(), 0.0f));
            stream->flush();
        });
        // The synthetic model throws std::runtime_error. The stream turns it into its own error
        // and keeps the text, as the next check shows.
        EXPECT_EQ(error.kind(), LocalVqeError::Kind::modelProcessingFailed) << c.label;
        EXPECT_EQ(std::string(error.what()), "LocalVQE processing failed: " + c.message) << c.label;
        // The lock must be released on the error path too, or the flush in expectFresh would wait
        // for it.
        EXPECT_FALSE(stream->operationLock().isHeld()) << c.label;
        expectFresh(*stream, vqe, c.label);
    }

    // A stream whose call failed starts over: the next signal comes out as on a new stream.
    SyntheticVqeOptions options = sized(LocalVqeChunk::realtime16ms);
    // The third call fails, after two that succeeded and already produced output and state. The
    // model counts started calls, so the retry begins at index 3 and does not fail again.
    options.failAtCall = 2;
    const SyntheticLocalVqe vqe(options);
    const auto stream = streamOver(vqe, LocalVqeChunk::realtime16ms);
    EXPECT_THROW(stream->enhance(localvqetest::testSignal(1000), VqeSamples(1000, 0.0f)), LocalVqeError);
    const VqeSamples next = localvqetest::testSignal(700, 5);
    VqeSamples output = stream->enhance(next, VqeSamples(next.size(), 0.0f));
    const VqeSamples rest = stream->flush();
    output.insert(output.end(), rest.begin(), rest.end());
    // The expectation is built from next alone, so samples or energy left from the failed signal
    // would show as a difference.
    expectSamplesNear(output, localvqetest::expectedEnhancement(next, 256), 1e-4f, "after the failure");
}

// The stream must hand out full chunks of float whatever the model's "enhanced" holds, or the
// alignment with the input would drift from call to call.
TEST(LocalVqeStreamTest, AnEnhancedOutputOfAnotherTypeOrLengthIsConvertedAndZeroFilled) {
    for (const MultiArrayDataType type : {MultiArrayDataType::float16, MultiArrayDataType::float32}) {
        SyntheticVqeOptions options = sized(LocalVqeChunk::realtime16ms);
        options.enhancedType = type;
        // 56 fewer than the 256 samples the stream needs from each call.
        options.enhancedCount = 200;
        const SyntheticLocalVqe vqe(options);
        const auto stream = streamOver(vqe, LocalVqeChunk::realtime16ms);
        // Two chunks: the output of the first falls entirely within the dropped delay, so what
        // enhance returns is the second call's.
        const VqeSamples mic = localvqetest::testSignal(512);
        // The second call's output: the first call's samples delayed.
        const VqeSamples output = stream->enhance(mic, VqeSamples(mic.size(), 0.0f));
        ASSERT_EQ(output.size(), 256u);
        const VqeSamples expected = localvqetest::expectedEnhancement(mic, 256);
        // Half precision rounds much more coarsely than float, so it gets the wider bound.
        const float tolerance = type == MultiArrayDataType::float16 ? 1e-3f : 1e-6f;
        for (std::size_t i = 0; i < 200; ++i) ASSERT_NEAR(output[i], expected[i], tolerance) << i;
        // Exactly zero, because these positions are filled by the stream and not computed by the
        // model.
        for (std::size_t i = 200; i < 256; ++i) ASSERT_EQ(output[i], 0.0f) << i;
    }
}

TEST(LocalVqeStreamTest, SignalsOfDifferentLengthsAreRefusedAndChangeNothing) {
    const SyntheticLocalVqe vqe(sized(LocalVqeChunk::realtime16ms));
    const auto stream = streamOver(vqe, LocalVqeChunk::realtime16ms);
    const VqeSamples mic = localvqetest::testSignal(100);
    // Puts 100 samples in the pending lists without running a chunk, so there is something that
    // the refused call could disturb.
    EXPECT_TRUE(stream->enhance(mic, VqeSamples(100, 0.0f)).empty());
    const auto error = testsupport::thrownBy<LocalVqeError>([&] { stream->enhance(mic, VqeSamples(99, 0.0f)); });
    EXPECT_EQ(error.kind(), LocalVqeError::Kind::lengthMismatch);
    EXPECT_EQ(std::string(error.what()), "LocalVQE mic (100) and reference (99) sample counts differ");
    // The error also carries the two counts as numbers, so callers need not parse the text.
    EXPECT_EQ(error.mic(), 100);
    EXPECT_EQ(error.reference(), 99);
    // The pending audio is still there.
    expectSamplesNear(stream->flush(), localvqetest::expectedEnhancement(mic, 256), 1e-6f, "kept");
}

// The stop is requested before the operation starts, so not even the buffers may change.
TEST(LocalVqeStreamTest, ACancellationAtTheStartLeavesTheStreamAsItWas) {
    using Operation = std::function<void(LocalVqeStream&, std::stop_token)>;
    const std::vector<std::pair<std::string, Operation>> operations{
        {"enhance", [](LocalVqeStream& s, std::stop_token stop) { s.enhance(VqeSamples(300, 0.1f), VqeSamples(300, 0.0f), stop); }},
        {"flush", [](LocalVqeStream& s, std::stop_token stop) { s.flush(stop); }},
        {"reset", [](LocalVqeStream& s, std::stop_token stop) { s.reset(stop); }},
    };
    for (const auto& [label, operation] : operations) {
        const SyntheticLocalVqe vqe(sized(LocalVqeChunk::realtime16ms));
        const auto stream = streamOver(vqe, LocalVqeChunk::realtime16ms);
        const VqeSamples mic = localvqetest::testSignal(100);
        stream->enhance(mic, VqeSamples(100, 0.0f));
        std::stop_source stopped;
        stopped.request_stop();
        EXPECT_THROW(operation(*stream, stopped.get_token()), platform::CancellationError) << label;
        EXPECT_FALSE(stream->operationLock().isHeld()) << label;
        EXPECT_EQ(vqe.callCount(), 0u) << label;
        // One check for the three operations: the flush yields exactly the first 100 samples, so
        // enhance appended nothing, and flush and reset discarded nothing.
        expectSamplesNear(stream->flush(), localvqetest::expectedEnhancement(mic, 256), 1e-6f, label);
    }
}

// Once a call has begun the pending audio cannot be kept consistent, so a stop here empties the
// stream, unlike a stop at the start.
TEST(LocalVqeStreamTest, ACancellationDuringAModelCallKeepsNothing) {
    SyntheticVqeOptions options = sized(LocalVqeChunk::realtime16ms);
    options.blockAtCall = 0;
    const SyntheticLocalVqe vqe(options);
    const auto stream = streamOver(vqe, LocalVqeChunk::realtime16ms);
    std::stop_source stop;
    // A plain bool is enough, as it is read after join, which orders the thread's write before the
    // read.
    bool cancelled = false;
    std::jthread caller([&] {
        try {
            // 600 samples are two chunks, so there is a second call that the stop must prevent.
            stream->enhance(localvqetest::testSignal(600), VqeSamples(600, 0.0f), stop.get_token());
        } catch (const platform::CancellationError&) {
            cancelled = true;
        }
    });
    // The order of these steps matters: wait until the call is inside the model, request the stop,
    // then open the gate. Opening it first could let the second call begin before the stop.
    vqe.waitUntilBlocked();
    stop.request_stop();
    vqe.openGate();
    caller.join();
    EXPECT_TRUE(cancelled);
    // Call 0 runs to its end and is recorded, since the stop does not break into a prediction that
    // is under way.
    EXPECT_EQ(vqe.callCount(), 1u) << "no call after the stop";
    EXPECT_FALSE(stream->operationLock().isHeld());
    expectFresh(*stream, vqe, "after the cancelled call");
}

// The first caller is held inside the model while the other two queue up, which makes the arrival
// order certain.
TEST(LocalVqeStreamTest, ConcurrentCallsRunInArrivalOrderAndACancelledWaiterLeaves) {
    SyntheticVqeOptions options = sized(LocalVqeChunk::realtime16ms);
    options.blockAtCall = 0;
    const SyntheticLocalVqe vqe(options);
    const auto stream = streamOver(vqe, LocalVqeChunk::realtime16ms);
    // Each signal is a constant of its own, so a recorded call shows whose audio it carried.
    const VqeSamples first(256, 0.1f), second(256, 0.2f), third(256, 0.3f);
    const VqeSamples silence(256, 0.0f);

    VqeSamples firstOutput, thirdOutput;
    bool secondCancelled = false;
    std::stop_source secondStop;
    std::jthread firstCaller([&] { firstOutput = stream->enhance(first, silence); });
    // Without this wait the second thread could take the lock first.
    vqe.waitUntilBlocked();
    std::jthread secondCaller([&] {
        try {
            stream->enhance(second, silence, secondStop.get_token());
        } catch (const platform::CancellationError&) {
            secondCancelled = true;
        }
    });
    // The third thread starts once the second is known to be queued; otherwise the two could
    // arrive in either order.
    awaitQueue([&] { return stream->operationLock().waitingCount() == 1; });
    std::jthread thirdCaller([&] { thirdOutput = stream->enhance(third, silence); });
    awaitQueue([&] { return stream->operationLock().waitingCount() == 2; });

    secondStop.request_stop();
    // Returns while the gate is still closed, so a waiter leaves the queue without having to get
    // the lock first.
    secondCaller.join();
    EXPECT_TRUE(secondCancelled);
    EXPECT_EQ(stream->operationLock().waitingCount(), 1u);
    // Calls are counted when they finish, so the blocked one is not included yet.
    EXPECT_EQ(vqe.callCount(), 0u) << "the first call is still inside the model";

    vqe.openGate();
    firstCaller.join();
    thirdCaller.join();
    const auto calls = vqe.calls();
    // Two calls, not three: the cancelled caller's samples did not reach the model.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].mic, first);
    EXPECT_EQ(calls[1].mic, third);
    EXPECT_TRUE(firstOutput.empty());  // the delay
    // The third call's chunk carries the first one's samples out, past the energy it left.
    const float energy = 256 * 0.1f * 0.1f;
    ASSERT_EQ(thirdOutput.size(), 256u);
    // The first signal's energy is 256 * 0.01 = 2.56. The third call's output is 0.1, the first
    // signal coming out of the delay, plus the weight times 2.56; the energy of its own chunk
    // would count from the next call on.
    for (const float sample : thirdOutput) ASSERT_NEAR(sample, 0.1f + localvqetest::kEnergyWeight * energy, 1e-5f);
    EXPECT_FALSE(stream->operationLock().isHeld());
}

}  // namespace
}  // namespace coravox
