#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "engine/asr/unified/unified_config.h"
#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/core/repo.h"
#include "engine/streaming/nemotron/nemotron_streaming_config.h"
#include "engine/streaming/common/streaming_asr_manager.h"
#include "engine/streaming/eou/streaming_eou_asr_manager.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// StreamingModelVariant and its engine family (StreamingModelVariantEngineFamily) are declared
// with the engine's other raw-value enumerations; here are their facts and the factory.
using EngineFamily = StreamingModelVariantEngineFamily;

std::string_view displayName(StreamingModelVariant variant);
Repo repo(StreamingModelVariant variant);
EngineFamily engineFamily(StreamingModelVariant variant);
// The family's chunk setting; none for the variants of the other families.
std::optional<StreamingChunkSize> eouChunkSize(StreamingModelVariant variant);
std::optional<NemotronChunkSize> nemotronChunkSize(StreamingModelVariant variant);
// The window layout of the four streaming unified variants; none for the others
// (the offline variant's layout is given to its manager only).
std::optional<UnifiedConfig> unifiedConfig(StreamingModelVariant variant);

// A new, unloaded manager of the variant's family. Without a configuration the
// manager gets a plain one with the model layer's defaults, never the manager's
// own fallback. Does not fail.
std::shared_ptr<StreamingAsrManager> createManager(StreamingModelVariant variant,
                                                   std::optional<platform::ml::ModelConfiguration> configuration);

}  // namespace coravox
