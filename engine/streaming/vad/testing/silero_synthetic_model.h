#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ml/model.h"
#include "platform/ml/model_description.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// A stand-in of the Silero voice-activity network with the real inputs: "audio_input" float32
// [1, 4160] (64 context samples, then the 4096 chunk samples), "hidden_state" and "cell_state"
// float32 [1, 128]. It records every input it receives, and its outputs carry:
//   - the probability ("vad_output", [1, 1]): the script's value for the call, or once the
//     script is used up min(1, energyGain × RMS of the 4096 chunk samples), so that silence
//     scores 0 and a tone of amplitude 0.5 scores 1;
//   - the next hidden state ("new_hidden_state"): hidden_state + 1 in each of the first 128
//     elements, so a state counts the chunks it has been through, and -1 in the elements
//     beyond, of which there are always some (stateOutputLength > 128 unless set lower);
//   - the next cell state ("new_cell_state"): cell_state + 2 in the first 128 elements, -2 beyond.
// The output names are exact, in capitals ("VAD_OUTPUT" ...) or wrapped in a prefix and suffix
// ("var_vad_output_1" ...); outputs can be left out, extra ones added, the type changed and
// chosen calls made to throw.
namespace coravox::silerotest {

inline constexpr std::int64_t kAudioInputLength = 4160;
inline constexpr std::int64_t kStateLength = 128;

enum class SileroOutputNames { exact, capitals, affixed };

// An additional output: a float32 [1, 1] array holding the value, or with no value a scalar
// double (which holds no multi-array).
struct SileroExtraOutput {
    std::string name;
    std::optional<float> value{};
};

struct SileroModelOptions {
    SileroOutputNames names = SileroOutputNames::exact;
    // Base names ("vad_output", "new_hidden_state", "new_cell_state") the model does not declare.
    std::set<std::string> omittedOutputs{};
    std::int64_t stateOutputLength = 160;
    platform::ml::MultiArrayDataType outputType = platform::ml::MultiArrayDataType::float32;
    // The probability of call k while k < script.size().
    std::vector<float> script{};
    float energyGain = 4.0f;
    // Calls (counted from 0, failing ones included) that throw std::runtime_error("synthetic
    // prediction failure").
    std::set<std::size_t> failingCalls{};
    std::vector<SileroExtraOutput> extraOutputs{};
};

// What one prediction received.
struct SileroCall {
    std::vector<float> audio;   // 4160 values
    std::vector<float> hidden;  // 128 values
    std::vector<float> cell;    // 128 values
};

class SyntheticSileroModel {
public:
    explicit SyntheticSileroModel(SileroModelOptions options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<SileroCall> calls() const;

    // The name an output of the base name has under the naming.
    static std::string outputName(std::string_view base, SileroOutputNames names);
    static platform::ml::ModelDescription description(const SileroModelOptions& options);

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<SileroCall> calls;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

}  // namespace coravox::silerotest
