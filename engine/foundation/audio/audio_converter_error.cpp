/*
 * Builds the conversion errors. The named factories choose a kind and hand its extra data to the
 * private constructor, which composes the English text there and then. Because the text is stored
 * in the object, what() can later return a pointer to it without allocating or failing.
 */
#include "engine/foundation/audio/audio_converter_error.h"

#include "engine/foundation/core/asr_error.h"

namespace coravox {

// The member takes the pointer over before the body runs, so the body must read underlying_; the
// parameter may already be empty.
AudioConverterError::AudioConverterError(Kind kind, std::exception_ptr underlying, std::int32_t status)
    : kind_(kind), underlying_(std::move(underlying)), status_(status) {
    // No default case: a kind added without its own case would leave the description an empty
    // string.
    switch (kind_) {
    case Kind::conversionFailed:
        description_ = "Audio conversion failed: " + (underlying_ ? describeError(underlying_) : std::string("Unknown error"));
        break;
    case Kind::sampleBufferCopyFailed:
        // The one text that shows the status: -4 gives "(status: -4)".
        description_ = "Failed to copy samples from CMSampleBuffer (status: " + std::to_string(status_) + ")";
        break;
    case Kind::failedToCreateConverter: description_ = "Failed to create audio converter"; break;
    case Kind::failedToCreateBuffer: description_ = "Failed to create conversion buffer"; break;
    case Kind::sampleBufferFormatMissing:
        description_ = "Sample buffer is missing a valid audio format description.";
        break;
    case Kind::failedToCreateSourceFormat:
        description_ = "Failed to create a source audio format description for CMSampleBuffer.";
        break;
    }
}

AudioConverterError AudioConverterError::conversionFailed(std::exception_ptr underlying) {
    // A factory passes 0 or a null pointer for whatever its kind does not carry.
    return AudioConverterError(Kind::conversionFailed, std::move(underlying), 0);
}
AudioConverterError AudioConverterError::sampleBufferCopyFailed(std::int32_t status) {
    return AudioConverterError(Kind::sampleBufferCopyFailed, nullptr, status);
}
AudioConverterError AudioConverterError::failedToCreateConverter() {
    return AudioConverterError(Kind::failedToCreateConverter, nullptr, 0);
}
AudioConverterError AudioConverterError::failedToCreateBuffer() {
    return AudioConverterError(Kind::failedToCreateBuffer, nullptr, 0);
}
AudioConverterError AudioConverterError::sampleBufferFormatMissing() {
    return AudioConverterError(Kind::sampleBufferFormatMissing, nullptr, 0);
}
AudioConverterError AudioConverterError::failedToCreateSourceFormat() {
    return AudioConverterError(Kind::failedToCreateSourceFormat, nullptr, 0);
}

}  // namespace coravox
