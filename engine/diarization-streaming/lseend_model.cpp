/*
 * Feeds a streaming LS-EEND model one chunk at a time and carries its recurrent state between
 * chunks. A caller fills an LSEENDInput with loadInputs() and hands it to LSEENDModel::predict(),
 * which returns the speaker activities of the frames after the warm-up. The input's state arrays
 * serve both as model inputs and as the buffers for the new state, so each prediction advances the
 * stream in place. That holds only while the output bindings name the current arrays, so replacing
 * an array must be followed by bindOutputs(). loadFromHuggingFace() finds or downloads the
 * compiled model and opens it.
 */
#include "engine/diarization-streaming/lseend_model.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ane_memory_utils.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_formats.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// These spellings are the feature names exchanged with the model. The first eight are inputs;
// "probs" is an output only. The state outputs carry the input name with "_new" appended, see
// bindOutputs().
constexpr std::string_view kLseendFeatures = "features";
constexpr std::string_view kLseendValidMask = "valid_mask";
constexpr std::string_view kLseendEncKv = "enc_kv";
constexpr std::string_view kLseendEncScale = "enc_scale";
constexpr std::string_view kLseendEncConvCache = "enc_conv_cache";
constexpr std::string_view kLseendCnnWindow = "cnn_window";
constexpr std::string_view kLseendDecKv = "dec_kv";
constexpr std::string_view kLseendDecScale = "dec_scale";
constexpr std::string_view kLseendProbs = "probs";

MultiArray lseendZeroedStateArray(const MultiArray::Shape& shape) {
    return ANEMemoryUtils::createAlignedArray(shape, MultiArrayDataType::float32, true);
}

// "[160, 16, 1]"
std::string lseendStrideList(const MultiArray::Shape& strides) {
    std::string text = "[";
    for (std::size_t i = 0; i < strides.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(strides[i]);
    }
    return text + "]";
}

// Builds the error and leaves throwing to the caller. For 3 values given and 4 expected the text
// is "Input size mismatch: new=3 expected=4".
LSEENDError lseendSizeMismatch(std::size_t given, std::size_t expected) {
    return LSEENDError::invalidInputSize("Input size mismatch: new=" + std::to_string(given) +
                                         " expected=" + std::to_string(expected));
}

// Shared by setWarmupFrames() and loadInputs(), so both refuse a negative count with the same
// text.
LSEENDError lseendNegativeWarmup(std::int64_t frames) {
    return LSEENDError::invalidInputSize("Warm-up frame count must not be negative: " + std::to_string(frames));
}

// A state from a record whose sizes give no head size, or a negative one, cannot be laid out.
void lseendCheckStateGeometry(const LSEENDMetadata& m) {
    // Zero is refused here, though the decoder accepts a record with no heads, because the head
    // size that shapes both retention arrays is derived from this count.
    if (m.nHeads <= 0) {
        throw LSEENDError::initializationFailed("LS-EEND metadata nHeads must be positive, got " +
                                                std::to_string(m.nHeads));
    }
    // These may be zero. The list covers the sizes that shape the state and the output array; the
    // names are kept beside the values for the message. The fields of a record can also be set
    // directly, so the ranges checked by the decoder cannot be relied on here.
    const std::pair<std::string_view, std::int64_t> sizes[] = {
        {"chunkSize", m.chunkSize},   {"maxSpeakers", m.maxSpeakers},       {"nUnits", m.nUnits},
        {"encNLayers", m.encNLayers}, {"decNLayers", m.decNLayers},         {"maxNspks", m.maxNspks},
        {"convDelay", m.convDelay},   {"convKernelSize", m.convKernelSize},
    };
    for (const auto& [name, value] : sizes) {
        if (value < 0) {
            throw LSEENDError::initializationFailed("LS-EEND metadata " + std::string(name) +
                                                    " must not be negative, got " + std::to_string(value));
        }
    }
}

// An empty folder is no model: the downloader makes the folder before it knows what the hub
// lists, so a listing without files leaves one behind.
bool lseendHasModelAt(const std::filesystem::path& location) {
    // The error_code overloads keep the lookup from throwing: a path whose existence cannot be
    // determined counts as no model.
    std::error_code error;
    if (!std::filesystem::exists(location, error)) return false;
    if (!std::filesystem::is_directory(location, error)) return true;
    // A begin iterator equal to the end iterator means no entries. A folder that cannot be opened
    // also yields the end iterator and so counts as empty.
    return std::filesystem::directory_iterator(location, error) != std::filesystem::directory_iterator();
}

// A flat copy that checks no sizes; the caller must have compared them. It serves the mel and mask
// arrays, which are built by the plain constructor, and would not suit the aligned arrays, whose
// rows are padded.
void lseendCopyInto(MultiArray& array, std::span<const float> values) {
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(array.dataAs<float>(), values.data(), values.size_bytes());
}

}  // namespace

// ---- LSEENDState -------------------------------------------------------------

LSEENDState::LSEENDState(const LSEENDMetadata& m)
    // Members start in declaration order, so the record is checked before any allocation.
    : encRetKv(
          (lseendCheckStateGeometry(m), lseendZeroedStateArray({m.encNLayers, 1, m.nHeads, m.headDim(), m.headDim()}))),
      encRetScale(lseendZeroedStateArray({m.encNLayers, 1})),
      encConvCache(lseendZeroedStateArray({m.encNLayers, 1, m.convKernelSize, m.nUnits})),
      cnnWindow(lseendZeroedStateArray({1, m.nUnits, 2 * m.convDelay})),
      decRetKv(lseendZeroedStateArray({m.decNLayers, m.maxNspks, m.nHeads, m.headDim(), m.headDim()})),
      decRetScale(lseendZeroedStateArray({m.decNLayers, 1})) {
    reset();
}

// Adopts the given arrays without checking shapes or types. Parameters and members share their
// names: inside the parentheses each name means the parameter.
LSEENDState::LSEENDState(MultiArray encRetKv, MultiArray encRetScale, MultiArray encConvCache, MultiArray cnnWindow,
                         MultiArray decRetKv, MultiArray decRetScale)
    : encRetKv(std::move(encRetKv)),
      encRetScale(std::move(encRetScale)),
      encConvCache(std::move(encConvCache)),
      cnnWindow(std::move(cnnWindow)),
      decRetKv(std::move(decRetKv)),
      decRetScale(std::move(decRetScale)) {}

void LSEENDState::reset() {
    for (MultiArray* array : {&encRetKv, &encRetScale, &encConvCache, &cnnWindow, &decRetKv, &decRetScale}) {
        // Zero bytes are 0.0 in float32, so the raw storage can be filled without regard to
        // strides, padding included. The arrays stay the same objects, so output bindings remain
        // valid, and any state value sharing them is zeroed as well.
        const std::span<std::byte> bytes = array->mutableBytes();
        std::fill(bytes.begin(), bytes.end(), std::byte{0});
    }
}

LSEENDState LSEENDState::copy() const {
    // A newly allocated array may be laid out differently from the source, for example when the
    // source was supplied from outside, so elements are copied by stride and not as one block.
    const auto duplicate = [](const MultiArray& source) {
        MultiArray target = ANEMemoryUtils::createAlignedArray(source.shape(), source.dataType(), true);
        ANEMemoryUtils::strideAwareCopy(source, target);
        return target;
    };
    return LSEENDState(duplicate(encRetKv), duplicate(encRetScale), duplicate(encConvCache), duplicate(cnnWindow),
                       duplicate(decRetKv), duplicate(decRetScale));
}

// Writes into the arrays `other` already holds, so an LSEENDInput bound to those arrays needs no
// new binding afterwards. The single-result copy() allocates new arrays instead.
void LSEENDState::copy(LSEENDState& other) const {
    ANEMemoryUtils::strideAwareCopy(encRetKv, other.encRetKv);
    ANEMemoryUtils::strideAwareCopy(encRetScale, other.encRetScale);
    ANEMemoryUtils::strideAwareCopy(encConvCache, other.encConvCache);
    ANEMemoryUtils::strideAwareCopy(cnnWindow, other.cnnWindow);
    ANEMemoryUtils::strideAwareCopy(decRetKv, other.decRetKv);
    ANEMemoryUtils::strideAwareCopy(decRetScale, other.decRetScale);
}

// ---- LSEENDInput -------------------------------------------------------------

LSEENDInput::LSEENDInput(const LSEENDMetadata& metadata, std::optional<LSEENDState> state)
    : state_(state ? std::move(*state) : LSEENDState(metadata)),
      melFeatures_({1, metadata.melFrames(), metadata.nMels}, MultiArrayDataType::float32),
      decoderMask_({metadata.chunkSize}, MultiArrayDataType::float32),
      outputProbs_(ANEMemoryUtils::createAlignedArray({1, metadata.chunkSize, metadata.maxSpeakers},
                                                      MultiArrayDataType::float32, false)) {
    // Done in the body, once every array exists, because the bindings refer to the state and
    // output arrays.
    bindOutputs();
}

void LSEENDInput::setState(LSEENDState state) {
    state_ = std::move(state);
    // Without this, featureValue() would feed the new arrays while the model still wrote its
    // results into the old ones, and the stream would stop advancing.
    bindOutputs();
}

void LSEENDInput::setWarmupFrames(std::int64_t frames) {
    if (frames < 0) throw lseendNegativeWarmup(frames);
    warmupFrames_ = frames;
}

void LSEENDInput::setOutputProbs(MultiArray array) {
    // Compared with the array now bound, so the shape chosen at construction holds through every
    // replacement. Strides may differ; predict() takes the row stride from the array itself.
    if (array.shape() != outputProbs_.shape() || array.dataType() != MultiArrayDataType::float32) {
        throw LSEENDError::invalidInputSize("Probs array " + platform::ml::describeShape(array.shape()) +
                                            " does not match " + platform::ml::describeShape(outputProbs_.shape()));
    }
    outputProbs_ = std::move(array);
    bindOutputs();
}

void LSEENDInput::loadInputs(std::span<const float> melFeatures, std::span<const float> decoderMask,
                             std::optional<std::int64_t> warmupFrames) {
    // Checked ahead of both copies so that a refused count leaves the previous chunk whole.
    if (warmupFrames && *warmupFrames < 0) throw lseendNegativeWarmup(*warmupFrames);
    if (decoderMask.size() != decoderMask_.count()) throw lseendSizeMismatch(decoderMask.size(), decoderMask_.count());
    lseendCopyInto(decoderMask_, decoderMask);
    if (melFeatures.size() != melFeatures_.count()) throw lseendSizeMismatch(melFeatures.size(), melFeatures_.count());
    lseendCopyInto(melFeatures_, melFeatures);
    // Counts mask entries equal to zero wherever they stand, while predict() drops rows from the
    // front, so the default fits masks whose zeros come first. A mask of 0, 0, 1, 1 gives a
    // warm-up of 2 and leaves two result frames.
    warmupFrames_ = warmupFrames ? *warmupFrames
                                 : static_cast<std::int64_t>(std::count(decoderMask.begin(), decoderMask.end(), 0.0f));
}

// Must list the same names that featureValue() answers; a new model input has to be added in both
// places.
std::set<std::string> LSEENDInput::featureNames() const {
    return {std::string(kLseendFeatures),     std::string(kLseendEncKv),     std::string(kLseendEncScale),
            std::string(kLseendEncConvCache), std::string(kLseendCnnWindow), std::string(kLseendDecKv),
            std::string(kLseendDecScale),     std::string(kLseendValidMask)};
}

std::optional<platform::ml::FeatureValue> LSEENDInput::featureValue(std::string_view name) const {
    if (name == kLseendFeatures) return melFeatures_;
    if (name == kLseendValidMask) return decoderMask_;
    if (name == kLseendEncKv) return state_.encRetKv;
    if (name == kLseendEncScale) return state_.encRetScale;
    if (name == kLseendEncConvCache) return state_.encConvCache;
    if (name == kLseendCnnWindow) return state_.cnnWindow;
    if (name == kLseendDecKv) return state_.decRetKv;
    if (name == kLseendDecScale) return state_.decRetScale;
    // "probs" ends up here too, since it is an output and not something the model reads.
    return std::nullopt;
}

void LSEENDInput::bindOutputs() {
    // The old entries are cleared first because emplace on a standard map keeps an existing entry,
    // which would leave a replaced array bound.
    auto& backings = predictionOptions_.outputBackings;
    backings.clear();
    backings.emplace(kLseendProbs, outputProbs_);
    // The same array that featureValue() returns as "enc_kv". The five state bindings below pair
    // up in the same way, which is what makes the new state overwrite the old.
    backings.emplace("enc_kv_new", state_.encRetKv);
    backings.emplace("enc_scale_new", state_.encRetScale);
    backings.emplace("enc_conv_cache_new", state_.encConvCache);
    backings.emplace("cnn_window_new", state_.cnnWindow);
    backings.emplace("dec_kv_new", state_.decRetKv);
    backings.emplace("dec_scale_new", state_.decRetScale);
}

// ---- LSEENDModel -------------------------------------------------------------

const AppLogger& LSEENDModel::logger() {
    static const AppLogger instance(AppLogger::defaultSubsystem(), "LS-EEND Model");
    return instance;
}

LSEENDModel::LSEENDModel(const std::filesystem::path& modelURL, platform::ml::ComputeUnits computeUnits)
    : model_([&] {
          // The model is opened inside an initialiser because metadata_ is read from it next. This
          // depends on model_ being declared before metadata_ in the class.
          platform::ml::ModelConfiguration configuration;
          configuration.computeUnits = computeUnits;
          return platform::ml::loadModel(modelURL, configuration);
      }()),
      metadata_(LSEENDMetadata::read(*model_)) {
    // A record that lays out no state is refused here rather than at the first session.
    lseendCheckStateGeometry(metadata_);
}

std::vector<float> LSEENDModel::predict(LSEENDInput& from) {
    // Held until the result is copied out. It protects reuse_, which successive predictions on
    // this model share.
    const std::lock_guard guard(lock_);
    // Every output lands in the input's bound arrays; the returned provider holds nothing new.
    (void)model_->prediction(from, from.predictionOptions(), reuse_);

    const std::int64_t warmup = from.warmupFrames();
    // With a chunk of 10 frames and a warm-up of 3, 7 frames are valid; for 4 speakers the result
    // holds 28 values. A warm-up above the chunk size makes this negative, which the next test
    // turns into an empty result.
    const std::int64_t valid = metadata_.chunkSize - warmup;
    const std::int64_t speakers = metadata_.maxSpeakers;
    // Tested after the prediction on purpose of order: a chunk that is all warm-up returns nothing
    // but has still advanced the recurrent state.
    if (speakers < 1 || valid < 1) return {};

    const MultiArray& probs = from.outputProbs();
    const MultiArray::Shape& strides = probs.strides();
    // Each row is copied as one run of consecutive floats, which is right only if neighbouring
    // speakers are adjacent in memory.
    if (strides.empty() || strides.back() != 1) {
        throw LSEENDError::inferenceFailed(
            "Probs innermost stride must be 1. CoreML model produced strides: " + lseendStrideList(strides) + ".");
    }
    // An input made for another record would be read past its rows or columns.
    const MultiArray::Shape& shape = probs.shape();
    // warmup + valid is the model's chunk size again. The rank test comes first so that shape[1],
    // shape[2] and strides[1] below exist.
    if (shape.size() != 3 || shape[1] < warmup + valid || shape[2] < speakers) {
        throw LSEENDError::invalidInputSize("Probs shape " + platform::ml::describeShape(shape) + " holds fewer than " +
                                            std::to_string(metadata_.chunkSize) + " frames of " +
                                            std::to_string(speakers) + " speakers");
    }
    // Rows may be padded, so this can exceed the speaker count. With strides [160, 16, 1], 4
    // speakers and a warm-up of 3, reading starts at element 48; the next row is read at 64 and
    // written at 4.
    const std::int64_t rowStride = strides[1];
    const float* source = probs.dataAs<float>() + warmup * rowStride;
    // The result is packed without padding: the value for a speaker in a row lies at row *
    // speakers + speaker.
    std::vector<float> result(static_cast<std::size_t>(valid * speakers), 0.0f);
    for (std::int64_t row = 0; row < valid; ++row) {
        std::memcpy(result.data() + row * speakers, source + row * rowStride,
                    static_cast<std::size_t>(speakers) * sizeof(float));
    }
    return result;
}

std::unique_ptr<LSEENDModel> LSEENDModel::loadFromHuggingFace(
    ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
    const std::optional<std::filesystem::path>& cacheDirectory, platform::ml::ComputeUnits computeUnits,
    const ProgressHandler& progressHandler, const ModelHub::TransferContext& context) {
    const std::filesystem::path base =
        cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    // Does nothing when the folder exists; a failure to create it throws
    // std::filesystem::filesystem_error before any download starts.
    std::filesystem::create_directories(base);

    const Repo repo = ModelNames::LSEEND::repo(variant);
    const std::filesystem::path repoDir = base / std::string(folderName(repo));
    const std::string fileName = ModelNames::LSEEND::fileName(variant, stepSize);
    const std::optional<std::string_view> sub = subPath(repo);
    // One relative path serves both the download request and the local lookup, with the
    // repository's subfolder in front when it has one. If the two differed, a finished download
    // would not be found.
    const std::string relPath = sub ? std::string(*sub) + "/" + fileName : fileName;
    const std::filesystem::path modelURL = repoDir / relPath;

    // Only presence is tested, so a bundle already in the cache is used without contacting the
    // hub.
    if (!lseendHasModelAt(modelURL)) {
        // A compiled bundle that nothing here can open is not worth its download.
        ModelHub::ensureFormatOpens(repo, fileName);
        logger().info("Models not found in cache at " + modelURL.string() + "; downloading " + relPath + "\u2026");
        DownloadConfig config;
        config.timeout = 1800;
        config.minStallBytes = 1'048'576;
        config.stallWindow = 120;
        config.maxConcurrentFiles = 4;
        ModelHub::download(repo, relPath, repoDir, config, progressHandler, {}, context);
    }
    // A download that returns normally does not prove that the model arrived, since it can leave
    // just an empty folder. On a cache hit this repeats the first test.
    if (!lseendHasModelAt(modelURL)) {
        throw LSEENDError::initializationFailed("HF download completed but mlmodelc missing at " + modelURL.string() +
                                                ". " + "Expected HF path: " + relPath);
    }
    // Opening the model and reading its record happen in the constructor, so their errors reach
    // the caller from here.
    return std::make_unique<LSEENDModel>(modelURL, computeUnits);
}

}  // namespace coravox
