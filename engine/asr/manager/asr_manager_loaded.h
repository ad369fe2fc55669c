#pragma once

// The manager's view of a loaded bundle, shared by its source files.

#include <memory>

#include "engine/asr/manager/asr_manager.h"
#include "engine/asr/manager/asr_models.h"
#include "engine/asr/decoding/tdt_decoder_state.h"
#include "engine/asr/decoding/tdt_decoder_v3.h"

namespace coravox {

// Taken whole under the manager's lock, so a decode keeps the models it began
// with while another call loads or cleans up.
struct AsrManager::Loaded {
    AsrModels models;
    std::shared_ptr<platform::ml::Model> preprocessor;
    std::shared_ptr<platform::ml::Model> encoder;  // absent for the fused front end
    std::shared_ptr<platform::ml::Model> decoder;
    std::shared_ptr<platform::ml::Model> joint;

    AsrModelVersion version() const { return models.version; }
};

}  // namespace coravox
