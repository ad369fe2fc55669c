#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/streaming/enhancement/fifo_operation_lock.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox {

class LocalVqeManager;

// Runs a LocalVQE model over a continuing microphone signal and its echo reference (16 kHz). It
// buffers what it is given, runs the model on chunks of samplesPerCall() samples, feeds each
// call's state outputs ("out_*") back as the next call's state inputs ("in_*"), and drops the
// model's output delay, so output sample k belongs to input sample k. After flush() the outputs
// together are exactly as long as the microphone input.
//
// Safe from any thread. enhance, flush and reset run one at a time in arrival order (the model
// call happens while the stream is held); a caller that gives up while queued leaves with
// platform::CancellationError. Any other error inside an operation leaves the stream fresh.
//
// Tensors: "mic" and "ref" (samplesPerCall() elements, the same shape), state inputs "in_<name>"
// each with an output "out_<name>", and the output "enhanced".
class LocalVqeStream {
public:
    virtual ~LocalVqeStream() = default;
    LocalVqeStream(const LocalVqeStream&) = delete;
    LocalVqeStream& operator=(const LocalVqeStream&) = delete;

    // 256 or 4096.
    int samplesPerCall() const { return samplesPerCall_; }
    // The number of recurrent state tensors; readable at any time.
    virtual int stateCount() const;

    // Forgets all buffered audio and state.
    virtual void reset(std::stop_token stop = {});
    // Appends both signals and returns the enhanced samples that are ready; throws
    // LocalVqeError::lengthMismatch, before anything else, when the counts differ.
    virtual std::vector<float> enhance(std::span<const float> mic, std::span<const float> reference,
                                       std::stop_token stop = {});
    // The rest of the enhanced signal (the pending audio padded with zeros); the stream is fresh
    // afterwards.
    virtual std::vector<float> flush(std::stop_token stop = {});

    // The lock that orders the operations, for callers that watch the queue.
    const FifoOperationLock& operationLock() const { return operationLock_; }

protected:
    friend class LocalVqeManager;
    // Checks the model's tensors; LocalVqeError::modelLoadingFailed when they do not fit.
    LocalVqeStream(std::shared_ptr<const platform::ml::Model> model, int samplesPerCall);

private:
    void makeZeroStates();
    std::vector<float> processPending(const std::stop_token& stop);
    // Runs the chunks of the pending lists from the front (a whole number of them), appending
    // to `output`, and drops them from the lists.
    void runWholeChunks(std::vector<float>& output, const std::stop_token& stop);
    // Appends samplesPerCall() enhanced samples to `output`.
    void runChunk(std::span<const float> mic, std::span<const float> reference, std::vector<float>& output,
                  const std::stop_token& stop);
    std::vector<float> trimLeadingSamples(std::vector<float> output);
    void resetState();

    std::shared_ptr<const platform::ml::Model> model_;
    int samplesPerCall_;
    // Allocated once, filled anew before every call.
    std::optional<platform::ml::MultiArray> micInput_;
    std::optional<platform::ml::MultiArray> refInput_;
    std::vector<std::string> stateNames_;           // ascending
    std::vector<std::string> stateInputNames_;      // "in_" + name, in stateNames_ order
    std::vector<std::string> stateOutputNames_;     // "out_" + name
    std::vector<platform::ml::MultiArray::Shape> stateShapes_;
    // One per state name once a call needs them; empty means the next call starts from zeros.
    std::vector<platform::ml::MultiArray> states_;
    std::vector<float> pendingMic_;
    std::vector<float> pendingRef_;  // always as long as pendingMic_
    std::int64_t leadingSamplesToDrop_;
    std::int64_t samplesIn_ = 0;
    std::int64_t samplesOut_ = 0;
    FifoOperationLock operationLock_;
};

}  // namespace coravox
