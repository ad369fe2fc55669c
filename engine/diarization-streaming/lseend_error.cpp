/*
 * Builds the error's fixed description when it is created, naming the case and quoting any
 * payload, so reading it later needs no formatting.
 */
#include "engine/diarization-streaming/lseend_error.h"

namespace coravox {

std::string_view caseName(LSEENDError::Kind kind) {
    switch (kind) {
        case LSEENDError::Kind::initializationFailed: return "initializationFailed";
        case LSEENDError::Kind::inferenceFailed: return "inferenceFailed";
        case LSEENDError::Kind::invalidInputSize: return "invalidInputSize";
        case LSEENDError::Kind::notInitialized: return "notInitialized";
    }
    return "notInitialized";
}

LSEENDError::LSEENDError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)), description_("LSEENDError." + std::string(caseName(kind))) {
    // Reads message_, not message, which the initialiser list has already moved from.
    if (kind_ != Kind::notInitialized) description_ += "(\"" + message_ + "\")";
}

}  // namespace coravox
