/*
 * Gives conversion code one exception type for all its failures: a static factory picks the kind
 * with its data, and a catcher branches on the kind or prints the text. The constructor is
 * private, so a kind cannot be paired with data that its factory does not give it.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace coravox {

// The failures of audio conversion; what() is the English description.
class AudioConverterError : public std::exception {
public:
    enum class Kind {
        conversionFailed,
        sampleBufferCopyFailed,
        failedToCreateConverter,
        failedToCreateBuffer,
        sampleBufferFormatMissing,
        failedToCreateSourceFormat,
    };

    // `underlying` may be null: the description then says "Unknown error".
    static AudioConverterError conversionFailed(std::exception_ptr underlying);
    static AudioConverterError sampleBufferCopyFailed(std::int32_t status);
    static AudioConverterError failedToCreateConverter();
    static AudioConverterError failedToCreateBuffer();
    static AudioConverterError sampleBufferFormatMissing();
    static AudioConverterError failedToCreateSourceFormat();

    Kind kind() const { return kind_; }
    // Null for every kind but conversionFailed, and possibly null there too.
    std::exception_ptr underlying() const { return underlying_; }
    // Carries information for sampleBufferCopyFailed; the other factories set it to 0.
    std::int32_t status() const { return status_; }

    const std::string& errorDescription() const { return description_; }
    // The pointer belongs to this object and ends with it.
    const char* what() const noexcept override { return description_.c_str(); }

private:
    AudioConverterError(Kind kind, std::exception_ptr underlying, std::int32_t status);

    Kind kind_;
    std::exception_ptr underlying_;
    std::int32_t status_ = 0;
    std::string description_;
};

}  // namespace coravox
