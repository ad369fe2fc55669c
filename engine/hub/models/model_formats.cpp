/*
 * Stops work on a model no local backend can open, by logging one message and throwing it as an
 * error.
 */
#include "engine/hub/models/model_formats.h"

#include <optional>
#include <string>

#include "engine/hub/download/model_hub.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"

namespace coravox::ModelHub {

void ensureFormatOpens(Repo repo, std::string_view name) {
    const std::optional<platform::ml::ModelFormat> format = platform::ml::modelFormatOf(std::string(name));
    // A name without a model format, such as a vocabulary, passes; only a recognised format that
    // cannot be opened goes on to the error.
    if (!format || platform::ml::canOpenFormat(*format)) return;
    const std::string message = "Cannot use " + std::string(folderName(repo)) +
                                ": no model backend on this system opens " + std::string(name) +
                                ", so nothing is downloaded.";
    logger().error(message);
    throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, message);
}

}  // namespace coravox::ModelHub
