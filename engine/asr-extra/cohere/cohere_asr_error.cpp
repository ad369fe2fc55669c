/*
 * Builds an error's full description once, at construction, from a prefix chosen by kind and the
 * caller's message.
 */
#include "engine/asr-extra/cohere/cohere_asr_error.h"

#include <string_view>

namespace coravox {

namespace cohere_error_local {

std::string_view coherePrefixOf(CohereAsrError::Kind kind) {
    switch (kind) {
        case CohereAsrError::Kind::modelNotFound: return "Model not found: ";
        case CohereAsrError::Kind::encodingFailed: return "Encoding failed: ";
        case CohereAsrError::Kind::decodingFailed: return "Decoding failed: ";
        case CohereAsrError::Kind::invalidInput: return "Invalid input: ";
        case CohereAsrError::Kind::generationFailed: return "Generation failed: ";
    }
    // Reached only by a value that is no enumerator.
    return "";
}

}  // namespace cohere_error_local

using namespace cohere_error_local;

// The parameter is already moved from when the description is built, so the text is read from
// message_.
CohereAsrError::CohereAsrError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)), description_(std::string(coherePrefixOf(kind)) + message_) {}

}  // namespace coravox
