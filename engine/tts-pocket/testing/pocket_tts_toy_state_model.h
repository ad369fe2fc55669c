#pragma once

// A stand-in of the stateful flow-LM bundle: functions "prefill" and "generate" that share the
// states "k_cache<i>" / "v_cache<i>" (float16 [1, 512, 16, 64] by default, 524288 values,
// position-major: position p is values p × 1024 … p × 1024 + 1023). What the tensors carry:
// - prefill inputs "conditioning" [1, 256, 1024], "valid_len" [1], "position" [1] (float32):
//   row r < valid_len is written at position p + r of every layer, k_cache<i> getting the
//   conditioning value + i and v_cache<i> the value − i; output "new_position" [1] =
//   p + valid_len + newPositionBonus (when answered).
// - generate inputs "sequence" [1, 1, 32], "latent_init" [1, 32], "position" [1] (float32):
//   at position p, value j < 32 of k_cache<i> gets sequence[j] + i and of v_cache<i>
//   latent_init[j] − i; outputs "latent_final" [1, 1, 32] = sequence + latent_init + the value
//   of k_cache0 at position p − 1 and place j (0 at p = 0), in `latentType`, and "is_eos"
//   [1, 1, 1] = −p (each when answered), or 0 (past the end-of-speech threshold) from the
//   eosAfterSteps-th generate since the last prefill on.
// Fed its own latent back, the toy's latent grows like a Fibonacci sequence and leaves the range
// of the float16 cache within a few dozen steps; runs that generate many frames set
// eosAfterSteps, so that the toy ends its speech as a real model does.
// The models read and write the states element by element through their strides, and refuse a
// position outside the cache. One buffer may be laid out strided (twice the contiguous strides).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/tts-pocket/pocket_tts_state_engine.h"
#include "platform/ml/model_description.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace coravox::pockettest {

struct ToyStateModelOptions {
    std::int64_t layers = 2;
    platform::ml::MultiArray::Shape stateShape = {1, 512, 16, 64};
    platform::ml::MultiArrayDataType stateType = platform::ml::MultiArrayDataType::float16;
    // The buffer made with testsupport::spacedArray; none keeps every buffer contiguous.
    std::optional<std::string> spacedBuffer = std::string("v_cache0");
    // Its shape when it differs from stateShape (declared so for both functions).
    std::optional<platform::ml::MultiArray::Shape> spacedShape = std::nullopt;
    bool answersNewPosition = true;
    float newPositionBonus = 0.0f;
    bool answersLatentFinal = true;
    bool answersIsEos = true;
    platform::ml::MultiArrayDataType latentType = platform::ml::MultiArrayDataType::float32;
    // Generates since the last prefill after which "is_eos" signals the end; none: never.
    std::optional<std::int64_t> eosAfterSteps = std::nullopt;
};

// What the two functions saw, and the buffers of the states they made.
class ToyStateLog {
public:
    struct Call {
        std::string function = {};
        float validLen = 0.0f;  // prefill only
        float position = 0.0f;
    };

    std::vector<Call> calls() const;
    // The buffer `name` of the last state made (a handle on the state's own storage).
    std::optional<platform::ml::MultiArray> buffer(const std::string& name) const;

    void record(Call call);
    void keepBuffer(const std::string& name, const platform::ml::MultiArray& buffer);

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::string, platform::ml::MultiArray> buffers_;
};

platform::ml::ModelDescription toyPrefillDescription(const ToyStateModelOptions& options);
platform::ml::ModelDescription toyGenerateDescription(const ToyStateModelOptions& options);

std::shared_ptr<testsupport::SyntheticModel> makeToyPrefillModel(const ToyStateModelOptions& options,
                                                                  std::shared_ptr<ToyStateLog> log,
                                                                  platform::ml::ModelConfiguration configuration = {});
std::shared_ptr<testsupport::SyntheticModel> makeToyGenerateModel(
    const ToyStateModelOptions& options, std::shared_ptr<ToyStateLog> log,
    platform::ml::ModelConfiguration configuration = {});

// Serves both functions of the bundle at `location` to loadModel.
void registerToyStateBundle(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& location,
                            const ToyStateModelOptions& options, std::shared_ptr<ToyStateLog> log);

// Both functions loaded from `location` through loadModel, as the store loads them.
PocketTtsStateModels loadToyStateModels(const std::filesystem::path& location);

}  // namespace coravox::pockettest
