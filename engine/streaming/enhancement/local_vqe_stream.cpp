/*
 * Runs paired microphone and reference samples through a recurrent model in chunks of fixed size
 * and returns output aligned with the input. New samples wait in two pending buffers of equal
 * length; each whole chunk goes to the model with the states left by the call before it. The first
 * 256 output samples are dropped to undo the model's delay, and flushing pads the rest so that as
 * many samples come out as went in. Enhancing, flushing and resetting take turns on one lock, and
 * a failure or cancellation while processing puts the stream back to its fresh state.
 */
#include "engine/streaming/enhancement/local_vqe_stream.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/streaming/enhancement/local_vqe_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/feature_provider.h"

namespace coravox {
namespace {

using platform::ml::FeatureDescription;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Used both for the samples dropped at the start and for the extra padding in flush(). The two
// have to agree, or the end of the signal would not be carried out in full.
constexpr std::int64_t kVqeOutputDelaySamples = 256;

// The product of the dimensions; 1 for an empty shape. Saturates instead of overflowing.
std::int64_t vqeElementCount(const MultiArray::Shape& shape) {
    // A saturated product is larger than any int, so the constructor's size check refuses such a
    // shape instead of comparing a wrapped number.
    std::int64_t product = 1;
    for (const std::int64_t dimension : shape) {
        if (__builtin_mul_overflow(product, dimension, &product)) return std::numeric_limits<std::int64_t>::max();
    }
    return product;
}

// Null means either that the input is missing or that it is not a multi-array. The result points
// into `description`, which has to outlive it.
const FeatureDescription* vqeMultiArrayInput(const platform::ml::ModelDescription& description, std::string_view name) {
    const auto found = description.inputDescriptionsByName.find(name);
    if (found == description.inputDescriptionsByName.end() || !found->second.multiArrayConstraint) return nullptr;
    return &found->second;
}

[[noreturn]] void refuseVqeChunkSize(std::int64_t consumed, int samplesPerCall) {
    throw LocalVqeError::modelLoadingFailed("model consumes " + std::to_string(consumed) +
                                            " samples per call, expected " + std::to_string(samplesPerCall));
}

}  // namespace

// Checks the model's inputs and states up front, so a mismatch shows when the stream is made and
// not in the middle of a signal. The model is dereferenced at once and must not be null.
LocalVqeStream::LocalVqeStream(std::shared_ptr<const platform::ml::Model> model, int samplesPerCall)
    : model_(std::move(model)), samplesPerCall_(samplesPerCall), leadingSamplesToDrop_(kVqeOutputDelaySamples) {
    const platform::ml::ModelDescription& description = model_->modelDescription();
    const FeatureDescription* mic = vqeMultiArrayInput(description, "mic");
    const FeatureDescription* ref = vqeMultiArrayInput(description, "ref");
    if (!mic || !ref) throw LocalVqeError::modelLoadingFailed("model lacks 'mic'/'ref' inputs");

    const MultiArray::Shape& micShape = mic->multiArrayConstraint->shape;
    const std::int64_t consumed = vqeElementCount(micShape);
    // runChunk() copies exactly samplesPerCall_ floats into each input array, so both must hold
    // that many. A 16 by 256 shape counts as 4096.
    if (consumed != samplesPerCall) refuseVqeChunkSize(consumed, samplesPerCall);
    if (ref->multiArrayConstraint->shape != micShape) refuseVqeChunkSize(consumed, samplesPerCall);

    // Allocated once; later calls only overwrite the contents.
    micInput_.emplace(micShape, MultiArrayDataType::float32);
    refInput_.emplace(ref->multiArrayConstraint->shape, MultiArrayDataType::float32);

    // The description lists its inputs in ascending name order, so the names come out sorted.
    for (const auto& [name, input] : description.inputDescriptionsByName) {
        // An input "in_x" is paired with the output "out_x". Inputs without the prefix, such as
        // "mic" and "ref", are not states.
        if (!name.starts_with("in_") || !input.multiArrayConstraint) continue;
        std::string state = name.substr(3);
        std::string output = "out_" + state;
        if (!description.outputDescriptionsByName.contains(output)) {
            throw LocalVqeError::modelLoadingFailed("state '" + state + "' has no matching output");
        }
        // The four vectors are parallel: one index means the same state in each of them and in
        // states_, so they have to grow together.
        stateNames_.push_back(std::move(state));
        stateInputNames_.push_back(name);
        stateOutputNames_.push_back(std::move(output));
        stateShapes_.push_back(input.multiArrayConstraint->shape);
    }
    if (stateNames_.empty()) throw LocalVqeError::modelLoadingFailed("model exposes no in_*/out_* state tensors");
    makeZeroStates();
}

int LocalVqeStream::stateCount() const { return static_cast<int>(stateNames_.size()); }

void LocalVqeStream::makeZeroStates() {
    states_.clear();
    // New arrays start zero-filled.
    for (const MultiArray::Shape& shape : stateShapes_) states_.emplace_back(shape, MultiArrayDataType::float32);
}

void LocalVqeStream::reset(std::stop_token stop) {
    const FifoOperationLock::Guard held(operationLock_, stop);
    platform::throwIfCancelled(stop);
    resetState();
}

std::vector<float> LocalVqeStream::enhance(std::span<const float> mic, std::span<const float> reference,
                                           std::stop_token stop) {
    // Compared before the lock is taken, so a mismatch fails without waiting and leaves the stream
    // untouched.
    if (mic.size() != reference.size()) {
        throw LocalVqeError::lengthMismatch(static_cast<std::int64_t>(mic.size()),
                                            static_cast<std::int64_t>(reference.size()));
    }
    // Held for the whole call, so two callers cannot mix their samples in the pending buffers or
    // advance the states out of order.
    const FifoOperationLock::Guard held(operationLock_, stop);
    // Noticed before anything changed: the stream stays as it was.
    platform::throwIfCancelled(stop);
    try {
        // A non-finite sample is silence, not a NaN in the network's carried state.
        appendFiniteSamples(pendingMic_, mic);
        appendFiniteSamples(pendingRef_, reference);
        samplesIn_ += static_cast<std::int64_t>(mic.size());
        return processPending(stop);
    } catch (...) {
        // Some chunks may already have advanced the states while their output is lost with the
        // exception. Carrying on from there would shift the output against the input, so the
        // stream starts over.
        resetState();
        throw;
    }
}

std::vector<float> LocalVqeStream::flush(std::stop_token stop) {
    const FifoOperationLock::Guard held(operationLock_, stop);
    platform::throwIfCancelled(stop);
    try {
        // What is still owed: samples waiting for a full chunk plus those held back by the model's
        // delay.
        const std::int64_t remaining = samplesIn_ - samplesOut_;
        if (remaining < 1) {
            resetState();
            return {};
        }
        // The smallest whole number of chunks that also carries the delayed tail out.
        const std::size_t pending = pendingMic_.size();
        const std::size_t size = static_cast<std::size_t>(samplesPerCall_);
        // With 4096 samples per call and 10000 taken in, 1808 are pending; 1808 + 256 rounds up to
        // one chunk. With 3900 pending, 4156 needs two chunks, since one would leave part of the
        // tail inside the model.
        const std::size_t padded = (pending + kVqeOutputDelaySamples + size - 1) / size * size;
        pendingMic_.resize(padded, 0.0f);
        pendingRef_.resize(padded, 0.0f);
        std::vector<float> output;
        output.reserve(padded);
        runWholeChunks(output, stop);
        // Matters when no chunk ran before the flush: the leading 256 samples have not been
        // dropped yet.
        output = trimLeadingSamples(std::move(output));
        // Padding produces more than is owed. After 10000 samples, 7936 have already come out, so
        // 2064 of the last 4096 are kept.
        if (output.size() > static_cast<std::size_t>(remaining)) output.resize(static_cast<std::size_t>(remaining));
        resetState();
        return output;
    } catch (...) {
        resetState();
        throw;
    }
}

std::vector<float> LocalVqeStream::processPending(const std::stop_token& stop) {
    std::vector<float> output;
    runWholeChunks(output, stop);
    return trimLeadingSamples(std::move(output));
}

void LocalVqeStream::runWholeChunks(std::vector<float>& output, const std::stop_token& stop) {
    const std::size_t size = static_cast<std::size_t>(samplesPerCall_);
    std::size_t offset = 0;
    while (offset + size <= pendingMic_.size()) {
        // The spans look straight into the pending buffers, which therefore must not change inside
        // the loop. Used samples are erased once afterwards, which moves the leftover, always
        // shorter than a chunk, a single time.
        runChunk(std::span<const float>(pendingMic_).subspan(offset, size),
                 std::span<const float>(pendingRef_).subspan(offset, size), output, stop);
        offset += size;
    }
    if (offset > 0) {
        const auto consumed = static_cast<std::ptrdiff_t>(offset);
        pendingMic_.erase(pendingMic_.begin(), pendingMic_.begin() + consumed);
        pendingRef_.erase(pendingRef_.begin(), pendingRef_.begin() + consumed);
    }
}

void LocalVqeStream::runChunk(std::span<const float> mic, std::span<const float> reference,
                              std::vector<float>& output, const std::stop_token& stop) {
    // Checked before each chunk, so a long input can be abandoned between model calls.
    platform::throwIfCancelled(stop);
    // Empty after a reset: the zero states are made only when the next chunk needs them.
    if (states_.empty()) makeZeroStates();
    std::memcpy(micInput_->dataPointer(), mic.data(), mic.size_bytes());
    std::memcpy(refInput_->dataPointer(), reference.data(), reference.size_bytes());

    std::shared_ptr<platform::ml::FeatureProvider> result;
    try {
        platform::ml::FeatureMap features{{"mic", *micInput_}, {"ref", *refInput_}};
        for (std::size_t i = 0; i < stateInputNames_.size(); ++i) features.emplace(stateInputNames_[i], states_[i]);
        const platform::ml::DictionaryFeatureProvider input(std::move(features));
        result = model_->prediction(input);
    } catch (const platform::CancellationError&) {
        throw platform::CancellationError();
    } catch (...) {
        // A prediction may fail with some other error because it was stopped; that counts as
        // cancellation, not as a processing failure.
        if (stop.stop_requested()) throw platform::CancellationError();
        throw LocalVqeError::modelProcessingFailed(describeError(std::current_exception()));
    }
    // The states stay as they were when the caller gave up meanwhile.
    platform::throwIfCancelled(stop);

    std::optional<platform::ml::FeatureValue> scratch;
    // If a later output turns out to be missing, earlier states have already been replaced. The
    // reset in enhance() or flush() discards that mixture.
    for (std::size_t i = 0; i < stateOutputNames_.size(); ++i) {
        const platform::ml::FeatureValue* value = result->findFeatureValue(stateOutputNames_[i], scratch);
        const MultiArray* array = value ? value->multiArrayPointer() : nullptr;
        if (!array) throw LocalVqeError::modelProcessingFailed("missing state output '" + stateNames_[i] + "'");
        // The next call reads the model's own array: no copy.
        states_[i] = *array;
    }
    const platform::ml::FeatureValue* value = result->findFeatureValue("enhanced", scratch);
    const MultiArray* enhanced = value ? value->multiArrayPointer() : nullptr;
    if (!enhanced) throw LocalVqeError::modelProcessingFailed("missing 'enhanced' output");

    const std::size_t start = output.size();
    const std::size_t size = static_cast<std::size_t>(samplesPerCall_);
    // Filled with zeros first, so a chunk adds exactly samplesPerCall_ samples even if the model
    // returns fewer; any beyond that are ignored.
    output.resize(start + size, 0.0f);
    const std::size_t copied = std::min(enhanced->count(), size);
    // The block copy is right only for floats lying one after another; other types or layouts are
    // read and converted element by element.
    if (enhanced->dataType() == MultiArrayDataType::float32 && enhanced->isContiguous()) {
        std::memcpy(output.data() + start, enhanced->dataPointer(), copied * sizeof(float));
    } else {
        for (std::size_t i = 0; i < copied; ++i) output[start + i] = static_cast<float>(enhanced->value(i));
    }
}

// The drop can span several calls and never takes more than is there. With 256 samples per call
// the first chunk yields nothing, with 4096 it yields 3840. samplesOut_ counts what remains, so it
// can be compared with samplesIn_.
std::vector<float> LocalVqeStream::trimLeadingSamples(std::vector<float> output) {
    if (leadingSamplesToDrop_ > 0) {
        const std::int64_t dropped = std::min<std::int64_t>(leadingSamplesToDrop_, static_cast<std::int64_t>(output.size()));
        output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(dropped));
        leadingSamplesToDrop_ -= dropped;
    }
    samplesOut_ += static_cast<std::int64_t>(output.size());
    return output;
}

// Callers hold the operation lock. The counters, the pending samples and the drop have to be reset
// together, or the next flush would work out a wrong remainder.
void LocalVqeStream::resetState() {
    // clear() keeps the capacity, so a stream reused for many utterances does not reallocate.
    states_.clear();
    pendingMic_.clear();
    pendingRef_.clear();
    leadingSamplesToDrop_ = kVqeOutputDelaySamples;
    samplesIn_ = 0;
    samplesOut_ = 0;
}

}  // namespace coravox
