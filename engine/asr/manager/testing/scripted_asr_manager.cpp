/*
 * Builds a scripted model set whose joint answers are looked up by preprocessor run and then by
 * frame. The front-end models are wrapped so that the inputs of each prediction go into a shared
 * InputRecord before the wrapped model answers. The joint's closure reads the count of the
 * preprocessor's record as the pass number, so a pass must run the preprocessor before it asks the
 * joint.
 */
#include "engine/asr/manager/testing/scripted_asr_manager.h"

#include <utility>

#include "platform/ml/feature_provider.h"

namespace coravox::asrtest {

namespace ml = platform::ml;

namespace {

// Records what `inner` is given and answers with its outputs.
std::shared_ptr<testsupport::SyntheticModel> recording(std::shared_ptr<testsupport::SyntheticModel> inner,
                                                       std::shared_ptr<InputRecord> record) {
    // Read before the capture list below moves `inner` away, since the order in which call
    // arguments are evaluated is not fixed.
    auto description = inner->modelDescription();
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [inner = std::move(inner), record = std::move(record)](const ml::FeatureProvider& input, ml::ModelState*,
                                                               ml::PredictionContext& output) {
            RecordedInput recorded;
            for (const auto& name : input.featureNames()) {
                const auto array = input.featureValue(name)->multiArrayValue();
                if (!array) continue;
                // The audio is kept whole. Other arrays are kept only when they hold a single
                // value, and longer ones are left out of the record.
                if (name == "audio_signal") {
                    recorded.audioSignal.resize(array->count());
                    for (std::size_t i = 0; i < array->count(); ++i) recorded.audioSignal[i] = static_cast<float>(array->value(i));
                } else if (array->count() == 1) {
                    recorded.scalars[name] = array->value(std::size_t{0});
                }
            }
            // Recorded before `inner` runs, so a prediction that throws is still counted as a
            // pass.
            record->add(std::move(recorded));
            const auto result = inner->prediction(input);
            for (const auto& name : result->featureNames()) output.setOutput(name, *result->featureValue(name));
        });
}

}  // namespace

void InputRecord::add(RecordedInput input) {
    std::lock_guard lock(mutex_);
    inputs_.push_back(std::move(input));
}

// Returns a copy taken under the lock, so later predictions do not change what the caller holds.
std::vector<RecordedInput> InputRecord::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

std::size_t InputRecord::count() const {
    std::lock_guard lock(mutex_);
    return inputs_.size();
}

JointAnswer emit(std::int64_t id, float probability) { return JointAnswer{id, probability, 1, std::nullopt, std::nullopt}; }

// The two records already exist here through their default member initialisers, so the closures
// can share them.
ScriptedAsrSet::ScriptedAsrSet(AsrModelVersion version, PassScript script, TokenVocabulary vocabulary) {
    const std::int64_t hidden = encoderHiddenSize(version);
    SyntheticFrontEndOptions frontEnd;
    frontEnd.hiddenSize = hidden;
    ScriptedDecoderOptions decoderOptions;
    decoderOptions.layers = decoderLayers(version);
    decoder = std::make_shared<ScriptedDecoder>(decoderOptions);

    const JointAnswer blank{blankId(version), 0.95f, 1, std::nullopt, std::nullopt};
    ScriptedJointOptions jointOptions;
    jointOptions.hiddenSize = hidden;
    joint = std::make_shared<ScriptedJoint>(
        [script = std::move(script), blank, record = preprocessorInputs](const JointCall& call, std::size_t) {
            // After two preprocessor runs the count is 2, so the answers under key 2 apply. The
            // closure owns its script and shares the record, so it does not depend on this
            // object's address.
            const auto pass = script.find(record->count());
            if (pass == script.end()) return blank;
            const auto answer = pass->second.find(call.frame);
            return answer == pass->second.end() ? blank : answer->second;
        },
        jointOptions);

    models.version = version;
    if (hasFusedEncoder(version)) {
        // With a fused encoder `models.encoder` is not set and `encoderInputs` stays empty.
        models.preprocessor = recording(makeFusedPreprocessorEncoder(frontEnd), preprocessorInputs);
    } else {
        models.preprocessor = recording(makeSyntheticPreprocessor(frontEnd), preprocessorInputs);
        models.encoder = recording(makeSyntheticEncoder(frontEnd), encoderInputs);
    }
    models.decoder = decoder->model();
    models.joint = joint->model();
    models.vocabulary = std::move(vocabulary);
}

}  // namespace coravox::asrtest
