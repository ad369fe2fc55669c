#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "engine/foundation/core/engine_enums.h"
#include "engine/hub/models/repo.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// CtcModelVariant and its raw values ("ctc110m", "ctc06b") are declared with the engine's other
// raw-value enumerations; here are its facts.
std::string_view displayName(CtcModelVariant variant);
Repo repo(CtcModelVariant variant);

// The separate Parakeet CTC model that vocabulary boosting scores terms on: the mel front end,
// the encoder with its CTC head and the token table. Copies share the models.
struct CtcModels {
    using ModelHandle = std::shared_ptr<platform::ml::Model>;
    // Token id to token text; its size is the blank id the spotter is given.
    using Vocabulary = std::unordered_map<std::int64_t, std::string>;

    ModelHandle melSpectrogram;  // audio samples to mel features
    ModelHandle encoder;         // mel features to per-frame log-probabilities
    platform::ml::ModelConfiguration configuration;  // what the models were requested with
    Vocabulary vocabulary;
    CtcModelVariant variant = CtcModelVariant::ctc110m;
};

}  // namespace coravox
