#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/asr/manager/asr_manager.h"
#include "engine/asr/manager/asr_models.h"
#include "engine/asr/decoding/testing/scripted_tdt_models.h"

// A complete scripted Parakeet set for tests of the recognition manager: the synthetic front end
// (split or fused), the scripted decoder and a joint network whose answers depend on the pass,
// that is on how many preprocessor runs have been made so far (1 for the first pass of a window,
// 2 for its first retry, ...). The front end's inputs are recorded.
namespace coravox::asrtest {

// One prediction's inputs: the scalar inputs by name and the audio signal.
struct RecordedInput {
    std::map<std::string, double> scalars;
    std::vector<float> audioSignal;
};

class InputRecord {
public:
    void add(RecordedInput input);
    std::vector<RecordedInput> inputs() const;
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    std::vector<RecordedInput> inputs_;
};

// Joint answers by frame, per pass (1-based); the version's blank elsewhere.
using PassScript = std::map<std::size_t, std::map<std::int64_t, JointAnswer>>;

struct ScriptedAsrSet {
    ScriptedAsrSet(AsrModelVersion version, PassScript script, TokenVocabulary vocabulary = {});

    AsrModels models;
    std::shared_ptr<InputRecord> preprocessorInputs = std::make_shared<InputRecord>();
    std::shared_ptr<InputRecord> encoderInputs = std::make_shared<InputRecord>();
    std::shared_ptr<ScriptedDecoder> decoder;
    std::shared_ptr<ScriptedJoint> joint;

    std::size_t passes() const { return preprocessorInputs->count(); }
};

// A joint answer emitting `id` and moving one frame on.
JointAnswer emit(std::int64_t id, float probability = 0.9f);

}  // namespace coravox::asrtest
