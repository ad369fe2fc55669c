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

// Stand-ins of the four Parakeet networks with the tensor names, shapes and types of the real
// ones, whose outputs a test scripts. They can tell which encoder frame and which label the joint
// network sees:
//   - every encoder frame t carries t in its hidden element 0 (and the synthetic encoder puts the
//     frame's audio level into element 1);
//   - the decoder's "decoder" output carries the fed token in element 0, so the joint network's
//     "decoder_step" element 0 is the label it is evaluated for.
// Each model is a testsupport::SyntheticModel; serve it to loadModel with a
// SyntheticModelRegistry factory returning model().
namespace coravox::asrtest {

// Float32 [1, hiddenSize, frames] (or [1, frames, hiddenSize] when `timeMajor`), zero but for
// frame t's element 0, which holds t.
platform::ml::MultiArray makeMarkedEncoderOutput(std::int64_t hiddenSize, std::int64_t frames, bool timeMajor = false);

struct ScriptedDecoderOptions {
    std::int64_t layers = 2;
    bool timeMajorOutput = false;      // "decoder" as [1, 1, 640] instead of [1, 640, 1]
    bool produceDecoderOutput = true;  // false: "decoder" is missing from the result
    bool recordCalls = true;           // false: nothing is kept per run (benchmarks)
};

// The decoder (prediction) network: inputs "targets" [1, 1] int32, "target_length" [1] int32,
// "h_in"/"c_in" float32 [layers, 1, 640]; outputs "decoder" (element 0 = the fed token, element 1
// = h_in's element 0 as read), "h_out" = h_in + 1 in every element (so a state counts the runs
// made on it) and "c_out" = the fed token in every element.
class ScriptedDecoder {
public:
    explicit ScriptedDecoder(ScriptedDecoderOptions options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    // Tokens fed, in order.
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

// One answer of the joint network.
struct JointAnswer {
    std::int64_t tokenId = 0;
    float probability = 1.0f;
    std::int64_t durationIndex = 1;
    std::optional<std::vector<std::int64_t>> topKIds;
    std::optional<std::vector<float>> topKLogits;
};

// What the joint network was evaluated on.
struct JointCall {
    std::int64_t frame = 0;  // element 0 of "encoder_step"
    std::int64_t label = 0;  // element 0 of "decoder_step"
    float level = 0;         // element 1 of "encoder_step"
    friend bool operator==(const JointCall& a, const JointCall& b) { return a.frame == b.frame && a.label == b.label; }
};

struct ScriptedJointOptions {
    std::int64_t hiddenSize = 1024;
    // The top-K outputs the model declares; an answer's lists are written only where declared.
    bool declaresTopKIds = false;
    bool declaresTopKLogits = false;
    bool topKIdsAsFloat32 = false;  // "top_k_ids" written as float32, a malformed model
    // "token_id" of this shape (the caller's backing must match it).
    platform::ml::MultiArray::Shape tokenIdShape{1, 1, 1};
    bool recordCalls = true;
};

// The joint network: inputs "encoder_step" [1, H, 1] and "decoder_step" [1, 640, 1] float32;
// outputs "token_id" int32, "token_prob" float32, "duration" int32 (each one element) and the
// declared top-K outputs ([1, 1, K]).
class ScriptedJoint {
public:
    using Script = std::function<JointAnswer(const JointCall& call, std::size_t callIndex)>;

    explicit ScriptedJoint(Script script, ScriptedJointOptions options = {});

    // Answers keyed by (frame, label); `fallback` elsewhere.
    static Script byFrameAndLabel(std::map<std::pair<std::int64_t, std::int64_t>, JointAnswer> answers,
                                  JointAnswer fallback);
    // Answers keyed by frame whatever the label; `fallback` elsewhere.
    static Script byFrame(std::map<std::int64_t, JointAnswer> answers, JointAnswer fallback);
    // The answers in call order; `fallback` once they run out.
    static Script inOrder(std::vector<JointAnswer> answers, JointAnswer fallback);

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<JointCall> calls() const;
    std::vector<std::int64_t> evaluatedFrames() const;

    static platform::ml::ModelDescription description(const ScriptedJointOptions& options);

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<JointCall> calls;
        std::size_t count = 0;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

struct SyntheticFrontEndOptions {
    std::int64_t hiddenSize = 1024;
    std::int64_t frames = 188;                  // time dimension of "mel" and "encoder"
    std::optional<std::int64_t> encoderLength;  // "encoder_length"; none: the frames holding audio
};

// The preprocessor: "audio_signal" [1, N] float32 and "audio_length" [1] int32 in; "mel"
// [1, 1, frames] float32 (element t = mean absolute sample of encoder frame t within the audio
// length) and "mel_length" [1] int32 (frames holding audio: audio length / 1280 rounded up,
// at most `frames`) out.
std::shared_ptr<testsupport::SyntheticModel> makeSyntheticPreprocessor(SyntheticFrontEndOptions options = {});
// The encoder: "mel" and "mel_length" in; "encoder" [1, H, frames] float32 (frame t: element 0 =
// t, element 1 = mel[t]) and "encoder_length" [1] int32 out.
std::shared_ptr<testsupport::SyntheticModel> makeSyntheticEncoder(SyntheticFrontEndOptions options = {});
// Both in one: the preprocessor's inputs, the encoder's outputs.
std::shared_ptr<testsupport::SyntheticModel> makeFusedPreprocessorEncoder(SyntheticFrontEndOptions options = {});

}  // namespace coravox::asrtest
