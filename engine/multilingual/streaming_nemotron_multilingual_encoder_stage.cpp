/*
 * Runs the encoder step of streaming recognition. A chunk's mel frames are placed behind the last
 * frames of the chunk before it in a fixed-width input, the model runs, and the caches it returns
 * go into the next run. A static form takes its caches as arguments and returns new ones; a locked
 * form reads and replaces the manager's members, so it has to be called chunk by chunk in stream
 * order. Both use the same array builders. The frame functions then read single time steps out of
 * the outputs through their strides, into a reused step buffer or a new array.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/system_info.h"
#include "engine/multilingual/multilingual_rms_gate.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/float16.h"

namespace coravox {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::FeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayConstraint;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionOptions;
using platform::ml::ShapeConstraintType;

namespace {

// Reads elements of any numeric multi-array as float, by element offset from the first one.
class EncoderStageReader {
public:
    // Keeps a bare pointer and not the array, so the array's storage must outlive the reader.
    explicit EncoderStageReader(const MultiArray& array) : type_(array.dataType()), data_(array.dataPointer()) {}

    // The offset counts elements, not bytes, and is not checked here: callers build it from the
    // array's own shape and strides. Doubles and large int32 values are rounded to the nearest
    // float.
    float at(std::int64_t offset) const {
        switch (type_) {
            case MultiArrayDataType::float32:
                return static_cast<const float*>(data_)[offset];
            case MultiArrayDataType::float16:
                return platform::ml::float16ToFloat32(static_cast<const platform::ml::Float16*>(data_)[offset]);
            case MultiArrayDataType::float64:
                return static_cast<float>(static_cast<const double*>(data_)[offset]);
            case MultiArrayDataType::int32:
                return static_cast<float>(static_cast<const std::int32_t*>(data_)[offset]);
        }
        // Reached only when the type is none of the four above; such an element reads as 0 instead
        // of failing.
        return 0.0f;
    }

private:
    MultiArrayDataType type_;
    const void* data_;
};

// Uses the steady clock, so a difference of two readings is not disturbed when the system time is
// set.
std::uint64_t encoderStageNanos() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Wraps a scalar as the one-element array the model inputs take. The value is narrowed to 32 bits,
// so it has to fit an int32.
MultiArray encoderStageInt32(std::int64_t value) {
    MultiArray array({1}, MultiArrayDataType::int32);
    array.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(value);
    return array;
}

// Must run before shape or strides are indexed at 1 and 2, since an array of lower rank has no
// such entries. The leading dimension is not checked; the readers here stay at index 0 of it.
void requireEncoderStageRank3(const MultiArray& array, std::string_view what) {
    if (array.shape().size() != 3) {
        throw ASRError::processingFailed(std::string(what) + " has shape " +
                                         platform::ml::describeShape(array.shape()) + ", expected three dimensions");
    }
}

// Copies `width` elements of one frame, read at `offset + i × step` of `from`, into `into`'s
// storage in order. Refuses a frame the destination cannot hold.
void copyEncoderStageFrame(MultiArray& into, const MultiArray& from, std::int64_t width, std::int64_t offset,
                           std::int64_t step) {
    // Checked before the first write, so a refused frame leaves the destination as it was. A
    // narrower frame is accepted and the elements past its width keep their old values: a frame of
    // 5 in a buffer of 1024 changes elements 0 to 4.
    if (width > static_cast<std::int64_t>(into.count())) {
        throw ASRError::processingFailed("Encoder frame of width " + std::to_string(width) +
                                         " does not fit a buffer of " + std::to_string(into.count()) + " elements");
    }
    // Reading through the converter lets a float16 source fill a float32 destination. The
    // destination itself has to be float32, because it is written as plain floats.
    const EncoderStageReader source(from);
    // In contiguous storage the element number is also the storage offset, which saves a lookup
    // per element.
    if (into.isContiguous()) {
        float* out = into.dataAs<float>();
        for (std::int64_t d = 0; d < width; ++d) out[d] = source.at(offset + d * step);
        return;
    }
    // With other strides the d-th element in logical order may lie elsewhere, so its place is
    // looked up for each write.
    float* out = into.dataAs<float>();
    for (std::int64_t d = 0; d < width; ++d)
        out[into.elementOffset(static_cast<std::size_t>(d))] = source.at(offset + d * step);
}

// Frame `frame` of a [1, D, T] (frameAxis 2) or [1, T, D] (frameAxis 1) source: its width, the
// offset of its first element and the step between its elements.
struct EncoderStageFrame {
    std::int64_t width;
    // Offset and step count elements, not bytes.
    std::int64_t offset;
    std::int64_t step;
};

// Works from strides, so padded outputs are read correctly too. Frame 1 of a contiguous [1, 6, 2]
// with frameAxis 2 has width 6, offset 1 and step 2, which reads elements 1, 3, 5, 7, 9 and 11.
// Frame 1 of a contiguous [1, 2, 640] with frameAxis 1 has offset 640 and step 1.
EncoderStageFrame locateEncoderStageFrame(const MultiArray& from, std::int64_t frame, std::size_t frameAxis) {
    requireEncoderStageRank3(from, "Encoder output");
    const std::size_t widthAxis = frameAxis == 2 ? 1 : 2;
    const std::int64_t frames = from.shape()[frameAxis];
    // A negative frame would give an offset before the first element, so both ends are checked.
    if (frame < 0 || frame >= frames) {
        throw ASRError::processingFailed("Encoder frame " + std::to_string(frame) + " is outside the " +
                                         std::to_string(frames) + " frames of the output");
    }
    return {from.shape()[widthAxis], frame * from.strides()[frameAxis], from.strides()[widthAxis]};
}

// The size along `axis` that every array the constraint allows has; none when it may vary or is
// not declared.
std::optional<std::int64_t> declaredEncoderStageAxis(const MultiArrayConstraint& constraint, std::size_t axis) {
    const auto& shapeConstraint = constraint.shapeConstraint;
    switch (shapeConstraint.type) {
        case ShapeConstraintType::unspecified:
            // A size of 0 or less, or a shape with too few dimensions, counts as not declared.
            if (constraint.shape.size() > axis && constraint.shape[axis] > 0) return constraint.shape[axis];
            return std::nullopt;
        case ShapeConstraintType::range: {
            if (shapeConstraint.sizeRangeForDimension.size() <= axis) return std::nullopt;
            const auto& range = shapeConstraint.sizeRangeForDimension[axis];
            // A range pins the size only when both bounds agree: 1024 to 1024 gives 1024, while 1
            // to 1024 or a range without an upper bound gives none.
            if (range.upperBound && *range.upperBound == range.lowerBound) return range.lowerBound;
            return std::nullopt;
        }
        case ShapeConstraintType::enumerated: {
            std::optional<std::int64_t> size;
            // The listed shapes have to agree on this axis. [1, 1024, 2] and [1, 1024, 4] give
            // 1024 for axis 1 and none for axis 2. An empty list leaves size unset and so gives
            // none as well.
            for (const auto& shape : shapeConstraint.enumeratedShapes) {
                if (shape.size() <= axis || (size && *size != shape[axis])) return std::nullopt;
                size = shape[axis];
            }
            return size;
        }
    }
    return std::nullopt;
}

}  // namespace

// The chunk starts at column preEncodeCache whether or not there is a cache, so the first chunk
// has the same layout as later ones. With 19 columns, preEncodeCache 3 and a chunk of 17 frames,
// columns 0 to 2 hold the cache, columns 3 to 18 the first 16 frames, and the 17th is left out. A
// cache of one frame fills column 0 and leaves columns 1 and 2 at zero.
MultiArray StreamingNemotronMultilingualAsrManager::makeEncoderMelInput(const std::optional<MultiArray>& melCache,
                                                                        const MultiArray& mel,
                                                                        std::int64_t totalMelFrames,
                                                                        std::int64_t melFeatures,
                                                                        std::int64_t preEncodeCache) {
    requireEncoderStageRank3(mel, "Mel");
    // New arrays start zero-filled: every column nothing is copied into stays 0.
    MultiArray input({1, melFeatures, totalMelFrames}, MultiArrayDataType::float32);
    float* out = input.dataAs<float>();
    const auto copyColumns = [&](const MultiArray& source, std::int64_t columns, std::int64_t firstColumn) {
        const EncoderStageReader reader(source);
        // Extra bands in the source are ignored and bands it lacks stay zero in the input.
        const std::int64_t rows = std::min(melFeatures, source.shape()[1]);
        const std::int64_t rowStride = source.strides()[1];
        const std::int64_t columnStride = source.strides()[2];
        for (std::int64_t c = 0; c < rows; ++c) {
            // The input was just created and is contiguous, so plain arithmetic finds the row:
            // band 2 with 19 columns and first column 3 starts at element 41. The source goes
            // through its strides because it may be padded.
            float* row = out + c * totalMelFrames + firstColumn;
            for (std::int64_t t = 0; t < columns; ++t) row[t] = reader.at(c * rowStride + t * columnStride);
        }
    };
    // The cache is copied before the chunk, so where a cache longer than preEncodeCache reaches
    // into the chunk's columns, the chunk's values win.
    if (melCache) {
        requireEncoderStageRank3(*melCache, "Mel cache");
        copyColumns(*melCache, std::clamp<std::int64_t>(melCache->shape()[2], 0, totalMelFrames), 0);
    }
    // Limiting the start to the input width keeps totalMelFrames - first from going below 0.
    // std::clamp in the next line requires an upper bound that is not under its lower one.
    const std::int64_t first = std::clamp<std::int64_t>(preEncodeCache, 0, totalMelFrames);
    copyColumns(mel, std::clamp<std::int64_t>(mel.shape()[2], 0, totalMelFrames - first), first);
    return input;
}

// Cuts the tail from the whole chunk and not from the built input, which may have left out the
// last frames. A chunk of 17 frames with preEncodeCache 3 gives frames 14, 15 and 16. A shorter
// chunk gives a shorter tail, and an empty one a tail of zero columns; nothing is filled up from
// the older cache.
MultiArray StreamingNemotronMultilingualAsrManager::makeMelCacheTail(const MultiArray& mel, std::int64_t melFeatures,
                                                                     std::int64_t preEncodeCache) {
    requireEncoderStageRank3(mel, "Mel");
    const std::int64_t frames = mel.shape()[2];
    const std::int64_t kept = std::clamp<std::int64_t>(preEncodeCache, 0, frames);
    MultiArray tail({1, melFeatures, kept}, MultiArrayDataType::float32);
    float* out = tail.dataAs<float>();
    const EncoderStageReader reader(mel);
    const std::int64_t rows = std::min(melFeatures, mel.shape()[1]);
    for (std::int64_t c = 0; c < rows; ++c) {
        for (std::int64_t t = 0; t < kept; ++t)
            out[c * kept + t] = reader.at(c * mel.strides()[1] + (frames - kept + t) * mel.strides()[2]);
    }
    return tail;
}

// Passes the member cache and the configuration to the static builder, so both forms of the
// encoder step lay out their input alike.
MultiArray StreamingNemotronMultilingualAsrManager::makeEncoderMelInputLocked(const MultiArray& mel) const {
    return makeEncoderMelInput(melCache_, mel, config_.totalMelFrames, config_.melFeatures, config_.preEncodeCache);
}

MultiArray StreamingNemotronMultilingualAsrManager::makeMelCacheTailLocked(const MultiArray& mel) const {
    return makeMelCacheTail(mel, config_.melFeatures, config_.preEncodeCache);
}

// Fills a buffer the caller owns and can reuse from frame to frame; the buffer has to be float32
// and hold at least the frame's width.
void StreamingNemotronMultilingualAsrManager::copyEncoderFrame(MultiArray& into, const MultiArray& from,
                                                               std::int64_t frame) {
    const EncoderStageFrame located = locateEncoderStageFrame(from, frame, 2);
    copyEncoderStageFrame(into, from, located.width, located.offset, located.step);
}

void StreamingNemotronMultilingualAsrManager::copyEncoderProjFrame(MultiArray& into, const MultiArray& from,
                                                                   std::int64_t frame) {
    const EncoderStageFrame located = locateEncoderStageFrame(from, frame, 1);
    copyEncoderStageFrame(into, from, located.width, located.offset, located.step);
}

// Sizes the new array from the source, so the width check in the copy always passes; a frame index
// outside the output still throws.
MultiArray StreamingNemotronMultilingualAsrManager::encoderFrame(const MultiArray& from, std::int64_t frame) {
    const EncoderStageFrame located = locateEncoderStageFrame(from, frame, 2);
    MultiArray result({1, located.width, 1}, MultiArrayDataType::float32);
    copyEncoderStageFrame(result, from, located.width, located.offset, located.step);
    return result;
}

MultiArray StreamingNemotronMultilingualAsrManager::encoderProjFrame(const MultiArray& from, std::int64_t frame) {
    const EncoderStageFrame located = locateEncoderStageFrame(from, frame, 1);
    MultiArray result({1, 1, located.width}, MultiArrayDataType::float32);
    copyEncoderStageFrame(result, from, located.width, located.offset, located.step);
    return result;
}

// Touches no stream state: the caches come in as arguments and the new ones go back in the result
// for the caller to adopt. An empty result means the chunk was quiet or a needed output was
// missing, while errors from the prediction pass through.
std::optional<StreamingNemotronMultilingualAsrManager::EncoderStageOutput>
StreamingNemotronMultilingualAsrManager::runEncoderStage(
    std::span<const float> samples, const std::optional<MultiArray>& melCache, const MultiArray& cacheChannel,
    const MultiArray& cacheTime, const MultiArray& cacheLen, std::int32_t promptId, std::int64_t totalMelFrames,
    std::int64_t melFeatures, std::int64_t preEncodeCache, const NemotronMelExtractor& melExtractor,
    const platform::ml::Model& encoder) {
    // The same threshold as the manager's gate, without its hangover: a quiet chunk is not worth
    // encoding ahead.
    const float threshold = vadRmsThreshold();
    // A threshold of 0 switches the gate off. It is tested before the extractor is, so a quiet
    // chunk costs neither a mel computation nor a prediction.
    if (threshold > 0 && isLowRmsChunk(samples, threshold)) return std::nullopt;
    if (!melExtractor.mel) throw ASRError::notInitialized();

    // Computed once and used twice, for the model input and for the tail handed to the next chunk.
    const MultiArray mel = melExtractor.extract(samples);
    DictionaryFeatureProvider input(FeatureMap{
        {"mel", makeEncoderMelInput(melCache, mel, totalMelFrames, melFeatures, preEncodeCache)},
        {"mel_length", encoderStageInt32(totalMelFrames)},
        {"cache_channel", cacheChannel},
        {"cache_time", cacheTime},
        {"cache_len", cacheLen},
        {"prompt_id", encoderStageInt32(promptId)},
    });
    // Options of its own: outputs backed for the manager would be overwritten under its feet.
    const std::shared_ptr<FeatureProvider> output = encoder.prediction(input, PredictionOptions{});

    // Without any one of these four outputs the stream could not go on from this result, so it is
    // dropped as a whole. The projection further down is optional and its absence is passed on.
    std::optional<MultiArray> encoded = output->multiArrayValue("encoded");
    if (!encoded) return std::nullopt;
    std::optional<MultiArray> channel = output->multiArrayValue("cache_channel_out");
    if (!channel) return std::nullopt;
    std::optional<MultiArray> time = output->multiArrayValue("cache_time_out");
    if (!time) return std::nullopt;
    std::optional<MultiArray> length = output->multiArrayValue("cache_len_out");
    if (!length) return std::nullopt;
    std::optional<MultiArray> projection = output->multiArrayValue("encoder_proj");

    return EncoderStageOutput{std::move(*encoded), std::move(projection),
                              std::move(*channel), std::move(*time),
                              std::move(*length),  makeMelCacheTail(mel, melFeatures, preEncodeCache)};
}

// Needs both the platform flag and a state object; a state that is held while the flag is off is
// not used.
bool StreamingNemotronMultilingualAsrManager::encoderIsStatefulLocked() const {
    return SystemInfo::capabilities().macOS15OrLater && encoderState_ != nullptr;
}

// Changes the stream in a fixed order: the model caches first, then the encoder time and the mel
// cache once "encoded" has been found. When "encoded" is missing, the call throws with the model
// caches already advanced and the other two unchanged.
std::pair<MultiArray, std::optional<MultiArray>> StreamingNemotronMultilingualAsrManager::runEncoderStageLocked(
    const MultiArray& mel) {
    if (!encoder_ || !cacheLen_) throw ASRError::notInitialized();
    const bool stateful = encoderIsStatefulLocked();
    // A stateful encoder keeps the channel and time caches itself, so the members are required
    // only for the stateless form.
    if (!stateful && (!cacheChannel_ || !cacheTime_)) throw ASRError::notInitialized();

    // The measured time covers building the input as well as the prediction.
    const std::uint64_t started = encoderStageNanos();
    // Holds the inputs both forms share. mel_length is the full input width even for a short
    // chunk, so its zero columns count as input.
    FeatureMap features{
        {"mel", makeEncoderMelInputLocked(mel)},
        {"mel_length", encoderStageInt32(config_.totalMelFrames)},
        {"cache_len", *cacheLen_},
        {"prompt_id", encoderStageInt32(currentPromptId_)},
    };
    const PredictionOptions defaults;
    // With the stored options, outputs can land in backing arrays that a later prediction writes
    // again, so a returned frame should be read before the next chunk runs.
    const PredictionOptions& options = encoderPredictionOptions_ ? *encoderPredictionOptions_ : defaults;

    std::shared_ptr<FeatureProvider> output;
    if (stateful) {
        // The channel and time caches live in the state, which the prediction updates.
        output = encoder_->prediction(DictionaryFeatureProvider(std::move(features)), *encoderState_, options);
        // The cache length stays outside the state and is carried by hand. If the output lacks it,
        // the old value is kept.
        if (auto length = output->multiArrayValue("cache_len_out")) cacheLen_ = std::move(*length);
    } else {
        features.emplace("cache_channel", *cacheChannel_);
        features.emplace("cache_time", *cacheTime_);
        output = encoder_->prediction(DictionaryFeatureProvider(std::move(features)), options);
        // Replaced, never written: a prefetch may still be reading the arrays they replace.
        if (auto channel = output->multiArrayValue("cache_channel_out")) cacheChannel_ = std::move(*channel);
        if (auto time = output->multiArrayValue("cache_time_out")) cacheTime_ = std::move(*time);
        if (auto length = output->multiArrayValue("cache_len_out")) cacheLen_ = std::move(*length);
    }

    std::optional<MultiArray> encoded = output->multiArrayValue("encoded");
    if (!encoded) throw ASRError::processingFailed("Encoder failed to produce output");
    std::optional<MultiArray> projection = output->multiArrayValue("encoder_proj");
    encNanos_ += encoderStageNanos() - started;

    // Comes after the input was built, because that input needs the tail of the chunk before this
    // one.
    melCache_ = makeMelCacheTailLocked(mel);
    return {std::move(*encoded), std::move(projection)};
}

// Keeps a step buffer only while its size can match the model's output. A narrower output drops it
// too, because the frame copy would leave old values past the frame's width. Widths the model does
// not declare pass, and without an encoder nothing is checked.
void StreamingNemotronMultilingualAsrManager::checkDeclaredShapesLocked() {
    if (!encoder_) return;
    const auto& outputs = encoder_->modelDescription().outputDescriptionsByName;
    // Gives none for an output the model lacks or one that has no array constraint, and the buffer
    // is then kept.
    const auto declared = [&outputs](std::string_view name, std::size_t axis) -> std::optional<std::int64_t> {
        const auto found = outputs.find(name);
        if (found == outputs.end() || !found->second.multiArrayConstraint) return std::nullopt;
        return declaredEncoderStageAxis(*found->second.multiArrayConstraint, axis);
    };
    // Without its buffer a decode path copies each frame into a new array instead.
    if (encoderStepBuf_) {
        // The width is axis 1 here, as "encoded" is [1, D, T], and axis 2 for the projection
        // below, which is [1, T, D]. A declared width of 8 against a buffer of 6 elements drops
        // the buffer.
        const auto width = declared("encoded", 1);
        if (width && *width != static_cast<std::int64_t>(encoderStepBuf_->count())) {
            logger_.warning("Encoder output \"encoded\" is " + std::to_string(*width) + " wide, not " +
                            std::to_string(encoderStepBuf_->count()) + "; frames are copied into new arrays");
            encoderStepBuf_.reset();
        }
    }
    if (encoderProjStepBuf_) {
        const auto width = declared("encoder_proj", 2);
        if (width && *width != static_cast<std::int64_t>(encoderProjStepBuf_->count())) {
            logger_.warning("Encoder output \"encoder_proj\" is " + std::to_string(*width) + " wide, not " +
                            std::to_string(encoderProjStepBuf_->count()) + "; frames are copied into new arrays");
            encoderProjStepBuf_.reset();
        }
    }
}

}  // namespace coravox
