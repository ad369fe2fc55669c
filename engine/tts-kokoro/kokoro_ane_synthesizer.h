#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/tts-kokoro/kokoro_ane_synthesis_result.h"
#include "platform/ml/model.h"

namespace coravox {

// Where the synthesizer takes its stage models from; the model store implements it.
class KokoroAneStageModelSource {
public:
    virtual ~KokoroAneStageModelSource() = default;
    // The loaded model of the stage; throws KokoroAneError::modelNotLoaded(bundleName(stage)) when
    // there is none.
    virtual std::shared_ptr<platform::ml::Model> model(KokoroAneStage stage) const = 0;
};

// The seven-stage legacy back end: token ids and a voice's two style halves in, 24 kHz mono
// samples out. Holds no state.
class KokoroAneSynthesizer {
public:
    KokoroAneSynthesizer() = delete;

    // One utterance through albert, postAlbert, alignment, prosody, noise, vocoder and tail.
    // `inputIds` carry the boundary tokens; `styleS` and `styleTimbre` hold 128 values each;
    // `speed` reaches postAlbert in half precision. Throws KokoroAneError, or
    // platform::CancellationError once `stop` is requested (checked between stages, and for a
    // prediction that fails after the request).
    static KokoroAneSynthesisResult synthesize(const std::vector<std::int32_t>& inputIds,
                                               const std::vector<float>& styleS,
                                               const std::vector<float>& styleTimbre, float speed,
                                               const KokoroAneStageModelSource& store, std::stop_token stop = {});
};

}  // namespace coravox
