/*
 * Composes the texts of the model-set errors. Each static factory picks a kind and passes its one
 * string to the private constructor, which builds the description once for what() to return.
 */
#include "engine/foundation/core/asr_models_error.h"

#include <utility>

namespace coravox {

namespace fs = std::filesystem;

// The kind decides how text_ is worded, and only modelNotFound puts the location in the text:
// "a.bin" and "/m" give "ASR model 'a.bin' not found at: /m". The switch uses the members because
// the parameters have been moved from.
AsrModelsError::AsrModelsError(Kind kind, std::string text, fs::path location)
    : kind_(kind), text_(std::move(text)), location_(std::move(location)) {
    switch (kind_) {
    case Kind::modelNotFound:
        description_ = "ASR model '" + text_ + "' not found at: " + location_.string();
        break;
    case Kind::downloadFailed: description_ = "Failed to download ASR models: " + text_; break;
    case Kind::loadingFailed: description_ = "Failed to load ASR models: " + text_; break;
    case Kind::modelCompilationFailed:
        description_ = "Failed to compile ASR models: " + text_ + ". Try deleting the models and re-downloading.";
        break;
    }
}

AsrModelsError AsrModelsError::modelNotFound(std::string fileName, fs::path location) {
    return AsrModelsError(Kind::modelNotFound, std::move(fileName), std::move(location));
}
AsrModelsError AsrModelsError::downloadFailed(std::string message) {
    return AsrModelsError(Kind::downloadFailed, std::move(message), {});
}
AsrModelsError AsrModelsError::loadingFailed(std::string message) {
    return AsrModelsError(Kind::loadingFailed, std::move(message), {});
}
AsrModelsError AsrModelsError::modelCompilationFailed(std::string message) {
    return AsrModelsError(Kind::modelCompilationFailed, std::move(message), {});
}

}  // namespace coravox
