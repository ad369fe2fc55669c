#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

// Model-array reading, decode-cache seeding and auxiliary-asset loading shared by both
// Chatterbox families.
namespace coravox::ChatterboxCoreMLSupport {

// Every value in row-major order of the shape. Only the innermost dimension must be contiguous
// (padded outer strides are fine); float16 and float32 only. Throws
// ChatterboxError::processingFailed otherwise.
std::vector<float> floats(const platform::ml::MultiArray& array);

// Writes layer i of the prefill's stacked caches (values i × layerElements onwards, row-major)
// into the state buffers "kv_k_<i>" and "kv_v_<i>" as float16, straight from each cache's
// storage a line at a time (float16 copied as it is), so no float copy of a cache is made. A cache output shorter than
// layers × layerElements, or a buffer that is not float16 of at least layerElements values,
// fails with ChatterboxError::processingFailed instead of reading or writing past an array.
void seedDecodeState(platform::ml::ModelState& state, const platform::ml::MultiArray& keyCache,
                     const platform::ml::MultiArray& valueCache, std::int64_t layers, std::int64_t layerElements);

namespace detail {
// After a failed first load: rethrows `error` in offline mode or for a cancellation (deleting
// nothing); otherwise logs, removes the auxiliary files and returns so the caller re-fetches.
void prepareAuxRefetch(const std::filesystem::path& repoDirectory, const std::vector<std::string>& auxFiles,
                       const AppLogger& logger, const std::exception_ptr& error);
}  // namespace detail

// Runs `load`; when it fails (online, not cancelled) the auxiliary files are deleted, `refetch`
// runs once and `load` runs once more, its outcome final.
template <class Value>
Value loadAuxAssets(const std::filesystem::path& repoDirectory, const std::vector<std::string>& auxFiles,
                    const AppLogger& logger, const std::function<void()>& refetch,
                    const std::function<Value()>& load) {
    try {
        return load();
    } catch (...) {
        detail::prepareAuxRefetch(repoDirectory, auxFiles, logger, std::current_exception());
    }
    refetch();
    return load();
}

}  // namespace coravox::ChatterboxCoreMLSupport
