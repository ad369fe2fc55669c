/*
 * Builds each kind of enhancer error in a named factory that composes its description at once.
 * what() can therefore return a stored string and has nothing to format or allocate. Values a kind
 * does not carry are filled with an empty message or zero counts.
 */
#include "engine/streaming/enhancement/local_vqe_error.h"

#include <utility>

namespace coravox {

LocalVqeError::LocalVqeError(Kind kind, std::string message, std::int64_t mic, std::int64_t reference,
                             std::string description)
    : kind_(kind), message_(std::move(message)), mic_(mic), reference_(reference), description_(std::move(description)) {}

LocalVqeError LocalVqeError::modelLoadingFailed(std::string message) {
    // Composed before the return statement moves the message away. Argument evaluation order is
    // not fixed, so building the text inside that call could read an emptied string.
    std::string description = "Failed to load LocalVQE model: " + message;
    return LocalVqeError(Kind::modelLoadingFailed, std::move(message), 0, 0, std::move(description));
}

LocalVqeError LocalVqeError::lengthMismatch(std::int64_t mic, std::int64_t reference) {
    return LocalVqeError(Kind::lengthMismatch, {}, mic, reference,
                         "LocalVQE mic (" + std::to_string(mic) + ") and reference (" + std::to_string(reference) +
                             ") sample counts differ");
}

LocalVqeError LocalVqeError::modelProcessingFailed(std::string message) {
    // Text first, then the move, as in modelLoadingFailed.
    std::string description = "LocalVQE processing failed: " + message;
    return LocalVqeError(Kind::modelProcessingFailed, std::move(message), 0, 0, std::move(description));
}

LocalVqeError LocalVqeError::notInitialized() {
    return LocalVqeError(Kind::notInitialized, {}, 0, 0, "LocalVQE not initialized");
}

}  // namespace coravox
