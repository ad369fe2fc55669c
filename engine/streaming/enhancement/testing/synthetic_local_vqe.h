#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// A stand-in of the LocalVQE network with its tensor names, whose arithmetic a test can follow:
//   - "mic", "ref": float32 [1, samplesPerCall], the chunk of each signal;
//   - "in_b_gru" / "out_b_gru": float32 [1, 256], a delay line holding the last 256 microphone
//     samples seen, so "enhanced" lags the microphone by exactly 256 samples as the real model does;
//   - "in_a_conv" / "out_a_conv": float32 [1, 2]: element 0 counts the calls made on the state,
//     element 1 is the energy (sum of squares) of every microphone sample fed so far;
//   - "in_flag": an optional int64 input, not a state (a stream must ignore it);
//   - "enhanced": float32 [1, samplesPerCall], sample j = the delayed microphone sample j plus
//     kEnergyWeight × the energy before this call (in_a_conv element 1), so the output shows
//     whether the state carried over or started from zeros.
// Options break the contract for the failure paths. Every call is recorded.
namespace coravox::localvqetest {

inline constexpr std::int64_t kDelaySamples = 256;
inline constexpr float kEnergyWeight = 0.001f;

struct SyntheticVqeOptions {
    std::int64_t samplesPerCall = 4096;
    // Shape of "mic" (empty: [1, samplesPerCall]) and of "ref" (none: that of "mic").
    platform::ml::MultiArray::Shape micShape;
    std::optional<platform::ml::MultiArray::Shape> refShape;
    bool withMic = true;
    bool withRef = true;
    bool scalarMic = false;  // "mic" declared as a double, not a multi-array
    bool withStates = true;  // false: no "in_*"/"out_*" tensors at all
    std::set<std::string> statesWithoutOutput;     // "a_conv", "b_gru": the "out_" tensor is not declared
    std::set<std::string> statesWithScalarOutput;  // the "out_" tensor is a double
    bool withEnhanced = true;
    platform::ml::MultiArrayDataType enhancedType = platform::ml::MultiArrayDataType::float32;
    std::optional<std::int64_t> enhancedCount;  // none: samplesPerCall
    std::optional<std::size_t> failAtCall;      // that call (from 0) throws std::runtime_error
    std::optional<std::size_t> blockAtCall;     // that call waits until openGate()
};

// One call as the model saw it.
struct VqeCall {
    std::vector<float> mic;
    std::vector<float> ref;
    std::map<std::string, std::vector<float>> stateIn;  // by state name ("a_conv", "b_gru")
    std::map<std::string, platform::ml::MultiArray> stateInArrays;
    std::map<std::string, platform::ml::MultiArray> stateOutArrays;
};

// `count` samples of a mix of sines of amplitude up to 0.6, different for each seed.
std::vector<float> testSignal(std::size_t count, int seed = 0);
// What a stream over this model returns in all for `mic` fed in any pieces and then flushed:
// sample k is microphone sample k plus kEnergyWeight × the energy of the microphone samples of
// every call before the one that produced it (output k comes from call (k + 256) / samplesPerCall).
std::vector<float> expectedEnhancement(std::span<const float> mic, std::int64_t samplesPerCall);

class SyntheticLocalVqe {
public:
    explicit SyntheticLocalVqe(SyntheticVqeOptions options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<VqeCall> calls() const;
    std::size_t callCount() const;

    // The blocking call: wait until it is inside the model, then let it go on.
    void waitUntilBlocked() const;
    void openGate() const;

    // "ref" as the model received it over every call, joined.
    std::vector<float> joinedReference() const;

    struct Record {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<VqeCall> calls;
        std::size_t started = 0;
        bool blocked = false;
        bool open = false;
    };

private:
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

}  // namespace coravox::localvqetest
