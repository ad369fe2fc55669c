#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the three unified Parakeet networks with the real tensor names, shapes and
// types, whose outputs a test scripts. The marks they carry let a test tell what each network
// saw:
//   - encoder frame t carries t in hidden element 0, the encoder call's index (the window) in
//     element 1 and the "mel_length" it was given in element 2;
//   - the decoder's "decoder" output carries the fed token in element 0 and h_in's element 0
//     in element 1; "h_out" = h_in + 1 everywhere (a state counts the steps made on it) and
//     "c_out" = the fed token everywhere.
// Each model is a testsupport::SyntheticModel; serve it to loadModel with a
// SyntheticModelRegistry factory returning model().
namespace coravox::unifiedtest {

inline constexpr std::int64_t kEncoderHidden = 4;
inline constexpr std::int64_t kDecoderOutputWidth = 2;

// Float32 [1, hidden, frames], frame t marked as the encoder marks it (window `window`,
// mel_length 0). With `padding`, a view whose rows are `padding` elements longer than the
// frames, so that only a stride-aware reader gets the frames right.
platform::ml::MultiArray makeMarkedEncoderOutput(std::int64_t frames, std::int64_t window = 0,
                                                 std::int64_t hidden = kEncoderHidden, std::int64_t padding = 0);

struct ScriptedEncoderOptions {
    std::int64_t melFeatures = 128;
    std::int64_t melFrames = 1501;  // time dimension of "mel"
    std::int64_t frames = 188;      // time dimension of "encoder"
    std::int64_t hidden = kEncoderHidden;
    // "encoder_length" = this when set, else mel_length / 8 rounded up (at most `frames`).
    std::optional<std::int64_t> encoderLength;
    bool declaresEncoderLength = true;  // false: the output is missing
    // Runs inside each prediction, with the call's index, before the outputs are written: a test
    // can hold a prediction there while it does something else.
    std::function<void(std::size_t call)> duringCall;
};

// What the encoder got in one call.
struct EncoderCall {
    std::int64_t melLength = 0;
    // Bin 0 of the mel input over its first frames (a handful), to check the features passed on.
    std::vector<float> firstValues;
    std::vector<float> mel;  // the whole input, bin after bin
};

class ScriptedUnifiedEncoder {
public:
    explicit ScriptedUnifiedEncoder(ScriptedEncoderOptions options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<EncoderCall> calls() const;

    static platform::ml::ModelDescription description(const ScriptedEncoderOptions& options);

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<EncoderCall> calls;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

struct ScriptedDecoderOptions {
    std::int64_t layers = 2;
    std::int64_t hidden = 640;
    bool declaresHOut = true;  // false: "h_out" is missing
};

class ScriptedUnifiedDecoder {
public:
    explicit ScriptedUnifiedDecoder(ScriptedDecoderOptions options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<std::int64_t> fedTokens() const;
    std::size_t runCount() const { return model_->predictionCount(); }

    static platform::ml::ModelDescription description(const ScriptedDecoderOptions& options);

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<std::int64_t> fed;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

// What the joint was evaluated on, read from the marks.
struct JointCall {
    std::int64_t window = 0;       // element 1 of "encoder_step"
    std::int64_t frame = 0;        // element 0 of "encoder_step" (local frame)
    std::int64_t label = 0;        // element 0 of "decoder_step"
    std::int64_t stateSteps = 0;   // element 1 of "decoder_step": steps made on the state before
    std::size_t indexOnFrame = 0;  // earlier calls in a row on the same window and frame

    friend bool operator==(const JointCall&, const JointCall&) = default;
};

struct JointAnswer {
    std::int64_t tokenId = 0;
    float probability = 1.0f;
};

struct ScriptedJointOptions {
    std::int64_t hidden = kEncoderHidden;
    bool declaresTokenId = true;    // false: "token_id" is missing
    bool declaresTokenProb = true;  // false: "token_prob" is missing
};

class ScriptedUnifiedJoint {
public:
    using Script = std::function<JointAnswer(const JointCall& call)>;

    explicit ScriptedUnifiedJoint(Script script, ScriptedJointOptions options = {});

    // On (window, local frame) the tokens in order, one per call, then `blank`; `blank`
    // everywhere else. Each token's probability is `probability`.
    static Script emitting(std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int64_t>> tokens,
                           std::int64_t blank, float probability = 0.5f);

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<JointCall> calls() const;

    static platform::ml::ModelDescription description(const ScriptedJointOptions& options);

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<JointCall> calls;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

}  // namespace coravox::unifiedtest
