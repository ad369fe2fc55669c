#pragma once

// Stand-ins of the Chatterbox flow model and HiFT vocoder, for any bucket size, with the tensor
// names, shapes and types of the real ones. Both keep a copy of every input they are given.
// What the synthetic tensors carry:
// - the flow: inputs "tokens" [1, N] and "token_len", "prompt_len" [1] (int32), "prompt_feat"
//   [1, M, 80], "embedding" [1, 192] and "z" [1, 80, M] (float32); output "mel" [1, 80, M]
//   (float16 or float32) whose value at channel c, frame f is its flat index c × M + f, so a test
//   can tell which flow frame reached the vocoder (exact in float16 while 80 × M ≤ 2048).
// - the vocoder: inputs "mel" [1, 80, M], "phase_vec" [1, 9, 1] and "noise" [1, 9, M × 480]
//   (float32); output "audio" [audioLength] (float16 or float32) holding `level` everywhere, or,
//   with `echoNoise`, noise value k at position k (0 past the noise), so the samples follow the
//   drawn noise.
// Either output can instead be a scalar of its name or be left out, for the stages' "missing"
// errors.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/tts-chatterbox/chatterbox_tables.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace coravox::chatterboxtest {

enum class StageOutput { multiArray, scalar, absent };

struct FlowCall {
    std::vector<std::int32_t> tokens;
    std::int32_t tokenLength = 0;
    std::int32_t promptLength = 0;
    std::vector<float> promptFeat;
    std::vector<float> embedding;
    std::vector<float> z;
};

struct VocoderCall {
    std::vector<float> mel;
    std::vector<float> phases;
    std::vector<float> noise;
};

// The calls a recording model has seen, in order; safe to read while predictions run.
template <class Call>
class CallLog {
public:
    void add(Call call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

struct FlowModelOptions {
    std::int64_t tokenBucket = 20;
    std::int64_t melFrames = 40;
    platform::ml::MultiArrayDataType melType = platform::ml::MultiArrayDataType::float32;
    StageOutput output = StageOutput::multiArray;
};

struct VocoderModelOptions {
    std::int64_t melFrames = 40;
    std::int64_t audioLength = 40 * 480;
    platform::ml::MultiArrayDataType audioType = platform::ml::MultiArrayDataType::float32;
    float level = 1.0f;
    bool echoNoise = false;
    StageOutput output = StageOutput::multiArray;
};

struct RecordingFlowModel {
    std::shared_ptr<testsupport::SyntheticModel> model;
    std::shared_ptr<CallLog<FlowCall>> log;
};

struct RecordingVocoderModel {
    std::shared_ptr<testsupport::SyntheticModel> model;
    std::shared_ptr<CallLog<VocoderCall>> log;
};

RecordingFlowModel makeRecordingFlowModel(const FlowModelOptions& options);
RecordingVocoderModel makeRecordingVocoderModel(const VocoderModelOptions& options);

// The flow output of makeRecordingFlowModel on its own, for vocoder tests: [1, 80, melFrames]
// holding each value's flat index.
platform::ml::MultiArray makeIndexedMel(std::int64_t melFrames, platform::ml::MultiArrayDataType type);

// A voice of `promptTokens` prompt tokens (firstToken, firstToken + 1, …), 2 × promptTokens
// feature rows of 80 values where row r, column k holds r + k / 100, and a 192-value embedding
// holding 0.5 + i. No conditioning rows.
ChatterboxTables::Voice makeStageVoice(std::int64_t promptTokens, std::int32_t firstToken = 100);

}  // namespace coravox::chatterboxtest
