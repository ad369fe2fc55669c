/*
 * Turns a recording into voice conditioning for speech synthesis and stores that conditioning on
 * disk. Audio is resampled to mono, cut or zero-filled to the encoder's fixed input length and run
 * through the encoder model; the useful rows are copied out of its output and, if a projection is
 * given, mapped through two matrices. The result is a flat row-by-row float array plus its frame
 * count. Saving writes just the floats, so loading works the frame count out again from the file
 * size. The functions share no state but the logger, and input they reject is reported by
 * throwing.
 */
#include "engine/tts-pocket/pocket_tts_voice_cloner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/finite_samples.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_file_replace.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/feature_value.h"

namespace coravox::PocketTtsVoiceCloner {

namespace fs = std::filesystem;

namespace {

std::string pocketClonerFixed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Takes the reason from errno, so it must run straight after the failing call, before anything
// else can overwrite the value. A stream may fail without setting errno; EIO then stands in,
// because code 0 would read as success.
[[noreturn]] void pocketClonerFileFailure(const char* what, const fs::path& file) {
    const int code = errno != 0 ? errno : EIO;
    throw fs::filesystem_error(what, file, std::error_code(code, std::generic_category()));
}

}  // namespace

// Both matrices are checked once here because applySpeakerProjection walks them through raw
// pointers with no bounds checks of its own. The check and the message read the members, since the
// parameters have already been moved from.
SpeakerProjection::SpeakerProjection(std::vector<float> recoverPinv, std::vector<float> target)
    : encoderRecoverPinv(std::move(recoverPinv)), targetProj(std::move(target)) {
    if (std::ssize(encoderRecoverPinv) != projectionFloats || std::ssize(targetProj) != projectionFloats) {
        throw PocketTTSError::processingFailed("Speaker projection matrices must hold " +
                                               std::to_string(projectionFloats) + " floats each, got " +
                                               std::to_string(encoderRecoverPinv.size()) + " and " +
                                               std::to_string(targetProj.size()));
    }
}

const AppLogger& logger() {
    static const AppLogger instance("PocketTtsVoiceCloner");
    return instance;
}

// The result has exactly encoderInputSamples values whatever the input length: the tail of a
// longer recording is dropped, a shorter one is followed by zeros, and an empty one gives pure
// silence.
std::vector<float> padOrTruncate(const std::vector<float>& samples) {
    std::vector<float> padded(static_cast<std::size_t>(encoderInputSamples), 0.0f);
    const std::size_t used = std::min(samples.size(), padded.size());
    std::copy_n(samples.begin(), used, padded.begin());
    return padded;
}

// Copies the first `frames` rows of a [1, T, D] array into a contiguous vector, row t starting at
// t * dim. The caller must keep `frames` and `dim` within the array's shape, as nothing here
// compares them with it.
std::vector<float> extractConditioning(const platform::ml::MultiArray& conditioning, std::int64_t frames,
                                       std::int64_t dim) {
    using platform::ml::MultiArrayDataType;
    const auto& strides = conditioning.strides();
    std::vector<float> rows;
    // Clamped at zero because a negative product cast to size_t would ask for an enormous
    // allocation.
    rows.reserve(static_cast<std::size_t>(std::max<std::int64_t>(frames * dim, 0)));
    if (conditioning.dataType() == MultiArrayDataType::float32) {
        const float* data = conditioning.dataAs<float>();
        // One block copy is right only if values are adjacent and rows follow each other without
        // gaps. With dim 4 and a row stride of 6, row 1 starts at index 6, so a block copy would
        // take two filler values as its start; the strided loop handles that case.
        const bool packed = strides.size() < 3 || (strides[2] == 1 && strides[1] == dim);
        if (packed) {
            rows.assign(data, data + frames * dim);
        } else {
            for (std::int64_t t = 0; t < frames; ++t) {
                for (std::int64_t d = 0; d < dim; ++d) rows.push_back(data[t * strides[1] + d * strides[2]]);
            }
        }
    } else {
        // Half precision (or any other type): element by element, converted.
        for (std::int64_t t = 0; t < frames; ++t) {
            for (std::int64_t d = 0; d < dim; ++d) rows.push_back(static_cast<float>(conditioning.value({0, t, d})));
        }
    }
    if (std::ssize(rows) != frames * dim) {
        throw PocketTTSError::processingFailed("Conditioning extraction mismatch: got " + std::to_string(rows.size()) +
                                               ", expected " + std::to_string(frames * dim));
    }
    return rows;
}

// Multiplies every row by pinv, then by the transposed target matrix. With a width of 2 and a
// latent width of 1, row {1, 2} and pinv {3, 4} give the latent value 1*3 + 2*4 = 11; target {5,
// 6} then gives {55, 66}. Zero frames with no values is valid and returns an empty vector.
std::vector<float> applySpeakerProjection(const std::vector<float>& rows, std::int64_t frames,
                                          const SpeakerProjection& projection) {
    constexpr std::int64_t width = embeddingDim;
    constexpr std::int64_t latentWidth = projectionLatentDim;
    if (frames < 0 || std::ssize(rows) != frames * width) {
        throw PocketTTSError::processingFailed("Speaker projection needs " + std::to_string(frames) + " rows of " +
                                               std::to_string(width) + " values, got " +
                                               std::to_string(rows.size()) + " values");
    }
    // latent = rows × pinv: each input value adds its weighted pinv row, so the inner loop runs
    // over contiguous memory.
    std::vector<float> latent(static_cast<std::size_t>(frames * latentWidth), 0.0f);
    const float* pinv = projection.encoderRecoverPinv.data();
    for (std::int64_t t = 0; t < frames; ++t) {
        float* out = latent.data() + t * latentWidth;
        const float* in = rows.data() + t * width;
        for (std::int64_t i = 0; i < width; ++i) {
            const float x = in[i];
            const float* weights = pinv + i * latentWidth;
            for (std::int64_t k = 0; k < latentWidth; ++k) out[k] += x * weights[k];
        }
    }
    // new = latent × transpose(targetProj): output j is the dot product with targetProj's row j.
    std::vector<float> projected(static_cast<std::size_t>(frames * width));
    const float* target = projection.targetProj.data();
    for (std::int64_t t = 0; t < frames; ++t) {
        const float* in = latent.data() + t * latentWidth;
        float* out = projected.data() + t * width;
        for (std::int64_t j = 0; j < width; ++j) {
            // Both matrices are stored as embeddingDim rows of projectionLatentDim values, so
            // reading a target row as the weights of one output does the transposing without a
            // copy.
            const float* weights = target + j * latentWidth;
            float sum = 0.0f;
            for (std::int64_t k = 0; k < latentWidth; ++k) sum += in[k] * weights[k];
            out[j] = sum;
        }
    }
    return projected;
}

// Expects samples already at sampleRate, since the duration and the frame count are both derived
// from the number of samples. The minimum length is tested on the whole recording, before any
// padding could hide that it is short.
PocketTtsVoiceData cloneVoice(const std::vector<float>& samples, const platform::ml::Model& encoder,
                              const std::optional<SpeakerProjection>& projection) {
    const double duration = static_cast<double>(samples.size()) / static_cast<double>(sampleRate);
    if (duration < minDurationSeconds) {
        throw PocketTTSError::processingFailed("Audio too short for voice cloning: " +
                                               pocketClonerFixed("%.1f", duration) + "s (minimum " +
                                               pocketClonerFixed("%.1f", minDurationSeconds) + "s required)");
    }
    // Real samples that reach the encoder, without the padding; the frame count below depends on
    // it.
    const std::int64_t used = std::min<std::int64_t>(std::ssize(samples), encoderInputSamples);
    std::vector<float> padded = padOrTruncate(samples);
    zeroNonFiniteSamples(padded);  // a non-finite sample is silence, not a NaN voice
    logger().info("Encoding " + std::to_string(used) + " samples (" + pocketClonerFixed("%.1f", duration) +
                  "s) padded/truncated to " + std::to_string(encoderInputSamples));

    platform::ml::MultiArray audio({1, 1, encoderInputSamples}, platform::ml::MultiArrayDataType::float32);
    std::copy(padded.begin(), padded.end(), audio.dataAs<float>());
    platform::ml::FeatureMap inputs;
    inputs.emplace("audio", platform::ml::FeatureValue(audio));
    const std::shared_ptr<platform::ml::FeatureProvider> output =
        encoder.prediction(platform::ml::DictionaryFeatureProvider(std::move(inputs)));

    const std::optional<platform::ml::MultiArray> conditioning =
        output ? output->multiArrayValue("conditioning") : std::nullopt;
    // A missing result object and a missing "conditioning" output both end up here, as both leave
    // the optional empty.
    if (!conditioning) throw PocketTTSError::processingFailed("Failed to get conditioning output from encoder");
    const auto& shape = conditioning->shape();
    if (shape.size() < 3) {
        throw PocketTTSError::processingFailed("Encoder conditioning has shape " +
                                               platform::ml::describeShape(shape) + ", expected [1, T, D]");
    }
    const std::int64_t rowsMade = shape[1];
    const std::int64_t dim = shape[2];
    // Rounded up so that a partly filled last frame still counts: 2 * frameSize + 1 samples want 3
    // frames.
    const std::int64_t wanted = (used + frameSize - 1) / frameSize;
    // The encoder sees the padded length, so it may make rows for the silence at the end; `wanted`
    // leaves those out. The other two bounds keep the copy inside the encoder's output and the
    // voice within the limit that loadVoice also enforces.
    const std::int64_t frames = std::min({rowsMade, wanted, maxVoiceFrames});
    logger().info("Encoded to " + std::to_string(rowsMade) + " frames, using " + std::to_string(frames));

    std::vector<float> rows = extractConditioning(*conditioning, frames, dim);
    if (projection) {
        // applySpeakerProjection assumes rows of embeddingDim values; testing the width first
        // names the real cause instead of a wrong total of values.
        if (dim != embeddingDim) {
            throw PocketTTSError::processingFailed("Speaker projection needs encoder rows of " +
                                                   std::to_string(embeddingDim) + " values, got " +
                                                   std::to_string(dim));
        }
        rows = applySpeakerProjection(rows, frames, *projection);
    }
    PocketTtsVoiceData voice;
    voice.audioPrompt = std::move(rows);
    // Must stay in step with audioPrompt, which holds this many rows.
    voice.promptLength = frames;
    return voice;
}

PocketTtsVoiceData cloneVoice(const fs::path& file, const platform::ml::Model& encoder,
                              const std::optional<SpeakerProjection>& projection) {
    return cloneVoice(loadAudioSamples(file), encoder, projection);
}

std::vector<float> loadAudioSamples(const fs::path& file) {
    // Asks for sampleRate because cloneVoice converts sample counts to seconds and frames at that
    // rate. This step is outside the try block, so its error keeps its own message without the
    // file-loading prefix.
    const std::optional<platform::AudioFormat> format = AudioConverter::monoFloatFormat(static_cast<double>(sampleRate));
    if (!format) throw PocketTTSError::processingFailed("Failed to create target audio format");
    try {
        const AudioConverter converter(*format, false);
        std::vector<float> samples = converter.resampleAudioFile(file);
        if (samples.empty()) throw PocketTTSError::processingFailed("Audio file contains no samples");
        return samples;
    } catch (const std::exception& error) {
        throw PocketTTSError::processingFailed(std::string("Failed to load audio file: ") + error.what());
    }
}

// Writes the raw floats with no header, so promptLength is not stored.
void saveVoice(const PocketTtsVoiceData& voice, const fs::path& file) {
    std::string buffer;
    buffer.reserve(voice.audioPrompt.size() * sizeof(float));
    for (const float value : voice.audioPrompt) {
        // The bits are copied and then shifted out lowest byte first, which gives the same file on
        // any host byte order and restores each value exactly. For example, 1.0f has the bits
        // 0x3f800000 and is written as 00 00 80 3f.
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        const char bytes[4] = {static_cast<char>(bits & 0xff), static_cast<char>((bits >> 8) & 0xff),
                               static_cast<char>((bits >> 16) & 0xff), static_cast<char>((bits >> 24) & 0xff)};
        buffer.append(bytes, 4);
    }
    // Beside and renamed: a failed write keeps the voice saved before. A voice print is personal:
    // only its owner reads a new one.
    PocketTtsFiles::replaceFile(file, buffer, "voice file", PocketTtsFiles::NewFileAccess::owner);
    logger().info("Saved voice to " + file.filename().string() + " (" + std::to_string(buffer.size() / 1024) +
                  " KB)");
}

PocketTtsVoiceData loadVoice(const fs::path& file) {
    // Cleared so that a value left by some earlier call is not reported as the reason this open
    // failed.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) pocketClonerFileFailure("Cannot open voice file", file);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) pocketClonerFileFailure("Cannot read voice file", file);

    const std::size_t byteCount = bytes.size();
    const std::size_t floats = byteCount / 4;
    // The separate minimum is needed because zero floats would pass the remainder test; past this
    // check there is at least one whole frame.
    if (byteCount < 4 || floats % static_cast<std::size_t>(embeddingDim) != 0) {
        throw PocketTTSError::processingFailed("Invalid voice file size: " + std::to_string(byteCount) +
                                               " bytes (not divisible by embedding dim " +
                                               std::to_string(embeddingDim) + ")");
    }
    const std::int64_t frames = static_cast<std::int64_t>(floats) / embeddingDim;
    if (frames > maxVoiceFrames) {
        throw PocketTTSError::processingFailed("Voice file too large: " + std::to_string(frames) + " frames (max " +
                                               std::to_string(maxVoiceFrames) + ")");
    }
    std::vector<float> prompt(floats);
    for (std::size_t i = 0; i < floats; ++i) {
        // Going through unsigned char matters where char is signed: byte 0x80 would otherwise
        // widen to 0xffffff80, and its extra bits would spoil the higher bytes when combined.
        const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + k])); };
        const std::uint32_t bits = byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
        std::memcpy(&prompt[i], &bits, sizeof bits);
    }
    logger().info("Loaded voice from " + file.filename().string() + ": " + std::to_string(frames) + " frames (" +
                  std::to_string(byteCount / 1024) + " KB)");
    PocketTtsVoiceData voice;
    voice.audioPrompt = std::move(prompt);
    voice.promptLength = frames;
    return voice;
}

}  // namespace coravox::PocketTtsVoiceCloner
