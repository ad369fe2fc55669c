/*
 * Turns audio into speech probabilities by running a recurrent network over 4096-sample pieces,
 * and hands those probabilities to the segmentation and streaming functions. Files and buffers are
 * first converted to samples; every scoring path then meets in scoreChunk, which cleans the chunk,
 * derives the next context and calls runModel. The entry points take mutex_ before scoreChunk,
 * because the pooled input buffers are shared between calls. Model outputs are looked up by name
 * and checked for size.
 */
#include "engine/streaming/vad/vad_manager.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/system/elapsed_time.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "platform/files/data_directory.h"
#include "platform/ml/feature_value.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr std::string_view kSileroProbabilityName = "vad_output";
constexpr std::string_view kSileroHiddenName = "new_hidden_state";
constexpr std::string_view kSileroCellName = "new_cell_state";

std::string sileroLowercased(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

// The given folder, else the per-user data folder's "Coravox". The shared temporary folder is no
// fallback: another user could plant models there.
fs::path sileroBaseFolder(const std::optional<fs::path>& given) {
    if (given) return *given;
    const std::optional<fs::path> data = platform::applicationSupportDirectory();
    if (!data) throw MLModelConfigurationUtils::ModelsDirectoryError();
    return *data / "Coravox";
}

// Sample j of the chunk as the model scores it: cut to 4096, extended with its last sample,
// zeros when empty.
float sileroNormalizedSample(std::span<const float> chunk, std::size_t j) {
    if (chunk.empty()) return 0.0f;
    // With 1000 samples, j = 999 and j = 4095 both give sample 999. The empty check above is what
    // makes back() valid here.
    return j < chunk.size() ? chunk[j] : chunk.back();
}

// A failure of the model step that is not one of the named missing outputs: logged and thrown.
class SileroStepFailure : public std::exception {
public:
    // Thrown only inside runModel's try block, whose std::exception handler rewraps the text as
    // VadError::modelProcessingFailed, so callers do not meet this type.
    explicit SileroStepFailure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The first `count` values of an output as 32-bit floats, whatever its element type and strides.
void sileroLeadingValues(const MultiArray& array, std::size_t count, std::string_view what, std::vector<float>& into) {
    // A longer output is accepted and its tail ignored: of 160 values the first 128 are kept. A
    // shorter one has to stop here, since both reads below go up to count.
    if (array.count() < count) {
        throw SileroStepFailure(std::string(what) + " holds " + std::to_string(array.count()) + " values, fewer than " +
                                std::to_string(count));
    }
    into.resize(count);
    // A raw copy is only correct when the elements are 32-bit floats lying next to each other;
    // everything else is read and converted one element at a time.
    if (array.dataType() == MultiArrayDataType::float32 && array.isContiguous()) {
        const float* values = array.dataAs<float>();
        std::copy_n(values, count, into.begin());
        return;
    }
    for (std::size_t i = 0; i < count; ++i) into[i] = static_cast<float>(array.value(i));
}

// The output for one candidate, or the missing-output log line and error.
const MultiArray& sileroRequiredOutput(const platform::ml::FeatureProvider& outputs, std::string_view candidate,
                                       std::optional<FeatureValue>& scratch, const AppLogger& logger,
                                       std::string_view logLine, std::string_view errorText) {
    const std::array<std::string_view, 1> candidates{candidate};
    const MultiArray* found = findVadModelOutput(outputs, candidates, scratch);
    if (!found) {
        logger.error(logLine);
        throw VadError::modelProcessingFailed(std::string(errorText));
    }
    return *found;
}

}  // namespace

const MultiArray* findVadModelOutput(const platform::ml::FeatureProvider& outputs,
                                     std::span<const std::string_view> candidates,
                                     std::optional<FeatureValue>& scratch) {
    // Exact names are tried for every candidate before any loose match, so an exact second
    // candidate wins over a loosely matching first one. A value that holds no multi-array is
    // passed over.
    for (std::string_view candidate : candidates) {
        if (const FeatureValue* value = outputs.findFeatureValue(candidate, scratch)) {
            if (const MultiArray* array = value->multiArrayPointer()) return array;
        }
    }
    // The set is ordered by bytes, which makes the choice repeatable when several names contain
    // the candidate: for vad_output, VAD_OUTPUT_B comes before vad_output_a because capitals sort
    // below small letters.
    const std::set<std::string> names = outputs.featureNames();
    for (std::string_view candidate : candidates) {
        const std::string wanted = sileroLowercased(candidate);
        for (const std::string& name : names) {
            if (sileroLowercased(name).find(wanted) == std::string::npos) continue;
            if (const FeatureValue* value = outputs.findFeatureValue(name, scratch)) {
                if (const MultiArray* array = value->multiArrayPointer()) return array;
            }
            break;  // only the first containing output counts for a candidate
        }
    }
    return nullptr;
}

VadManager::VadManager(VadConfig config, const ProgressHandler& progressHandler,
                       const ModelHub::TransferContext& context)
    : logger_("VadManager"), config_(config) {
    loadTimed(std::nullopt, progressHandler, context);
}

VadManager::VadManager(VadConfig config, const fs::path& modelDirectory, const ProgressHandler& progressHandler,
                       const ModelHub::TransferContext& context)
    : logger_("VadManager"), config_(config) {
    loadTimed(modelDirectory, progressHandler, context);
}

VadManager::VadManager(VadConfig config, std::shared_ptr<platform::ml::Model> vadModel)
    : logger_("VadManager"), config_(config), vadModel_(std::move(vadModel)) {
    if (vadModel_) logger_.info("VAD initialized with provided model");
}

void VadManager::loadTimed(const std::optional<fs::path>& modelDirectory, const ProgressHandler& progressHandler,
                           const ModelHub::TransferContext& context) {
    // Taken before the folder lookup and the hub call, so the logged time includes any download as
    // well as the load itself.
    const auto started = std::chrono::steady_clock::now();
    const fs::path base = sileroBaseFolder(modelDirectory);
    const std::string file(ModelNames::VAD::sileroVadFile);
    ModelHub::LoadedModels models = ModelHub::loadModels(Repo::vad, {file}, base / "Models", config_.computeUnits,
                                                         std::nullopt, DownloadConfig::defaults(), progressHandler,
                                                         context);
    const auto found = models.find(file);
    if (found == models.end() || !found->second) {
        logger_.error("Failed to load VAD model from downloaded models");
        throw VadError::modelLoadingFailed();
    }
    vadModel_ = found->second;
    logger_.info("VAD model loaded successfully");
    logger_.info(vadInitializationLine(elapsedSeconds(started)));
}

std::string vadInitializationLine(double seconds) {
    char line[64];
    std::snprintf(line, sizeof line, "VAD system initialized in %.2fs", seconds);
    return line;
}

bool VadManager::isAvailable() const { return vadModel_ != nullptr; }

VadConfig VadManager::currentConfig() const { return config_; }

std::vector<VadResult> VadManager::process(const fs::path& url) {
    const std::vector<float> samples = audioConverter_.resampleAudioFile(url);
    return process(std::span<const float>(samples));
}

std::vector<VadResult> VadManager::process(const platform::PcmBuffer& buffer) {
    const std::vector<float> samples = audioConverter_.resampleBuffer(buffer);
    return process(std::span<const float>(samples));
}

std::vector<VadResult> VadManager::process(std::span<const float> samples) {
    std::vector<VadResult> results;
    // No samples means no chunks, so the result is empty even without a model; processChunk, in
    // contrast, scores an empty chunk.
    if (samples.empty()) return results;
    const std::size_t chunk = static_cast<std::size_t>(chunkSize);
    // Rounds up: 10000 samples give (10000 + 4095) / 4096 = 3 chunks, of 4096, 4096 and 1808
    // samples.
    results.reserve((samples.size() + chunk - 1) / chunk);
    // Held for the whole recording, so calls from other threads wait until it is done. The loop
    // uses scoreChunk and not processChunk, which would lock the same non-recursive mutex again.
    const std::lock_guard lock(mutex_);
    const VadState initial = VadState::initial();
    const VadState* state = &initial;
    for (std::size_t offset = 0; offset < samples.size(); offset += chunk) {
        results.push_back(scoreChunk(samples.subspan(offset, std::min(chunk, samples.size() - offset)), *state));
        // Repointed after every push_back, so a pointer into results is never used across a
        // reallocation; scoreChunk has finished reading the old state before its result is
        // appended.
        state = &results.back().outputState;
    }
    return results;
}

VadResult VadManager::processChunk(std::span<const float> chunk, const std::optional<VadState>& inputState) {
    const std::lock_guard lock(mutex_);
    if (inputState) return scoreChunk(chunk, *inputState);
    return scoreChunk(chunk, VadState::initial());
}

VadResult VadManager::scoreChunk(std::span<const float> samples, const VadState& state) {
    if (!vadModel_) throw VadError::notInitialized();
    const auto started = std::chrono::steady_clock::now();
    // A non-finite sample is silence: in the model it would turn the recurrent state to NaN,
    // and with it every later chunk of the stream.
    const FiniteSamples finite(samples);
    // Both the context and the model input are taken from the cleaned samples, so a non-finite
    // sample cannot return through the next chunk's context.
    const std::span<const float> chunk = finite.view();

    std::vector<float> context(VadState::contextLength);
    const std::size_t contextStart = static_cast<std::size_t>(chunkSize) - VadState::contextLength;
    // Reads indices 4032 to 4095 of the extended chunk. A chunk of 4050 samples gives its last 18
    // samples followed by 46 copies of sample 4049; one of 100 samples gives 64 copies of sample
    // 99.
    for (std::size_t j = 0; j < context.size(); ++j) context[j] = sileroNormalizedSample(chunk, contextStart + j);

    VadResult result;
    std::vector<float> hidden;
    std::vector<float> cell;
    runModel(chunk, state, result.probability, hidden, cell);
    result.isVoiceActive = result.probability >= config_.defaultThreshold;  // false for not-a-number
    result.processingTime = elapsedSeconds(started);
    result.outputState = {std::move(hidden), std::move(cell), std::move(context)};
    return result;
}

void VadManager::runModel(std::span<const float> chunk, const VadState& state, float& probability,
                          std::vector<float>& hidden, std::vector<float>& cell) {
    try {
        MultiArray audio = memoryOptimizer_.getPooledBuffer("vad_audio_input", {1, modelInputLength},
                                                            MultiArrayDataType::float32);
        float* audioValues = audio.dataAs<float>();
        // A pooled buffer can still hold the previous chunk. Positions 0 to 63 take the context,
        // 64 to 4159 the chunk; zeroing first means a context shorter than 64 values is followed
        // by zeros and not by old samples.
        std::fill_n(audioValues, modelInputLength, 0.0f);
        std::copy_n(state.context.begin(), std::min(state.context.size(), VadState::contextLength), audioValues);
        float* chunkValues = audioValues + VadState::contextLength;
        const std::size_t length = static_cast<std::size_t>(chunkSize);
        const std::size_t copied = std::min(chunk.size(), length);
        std::copy_n(chunk.begin(), copied, chunkValues);
        // 1000 samples land at positions 64 to 1063, and sample 999 then repeats up to 4159. A
        // full chunk leaves this range empty. The empty test keeps copied - 1 from wrapping below
        // zero.
        std::fill(chunkValues + copied, chunkValues + length, chunk.empty() ? 0.0f : chunk[copied - 1]);

        const auto stateLength = static_cast<std::int64_t>(VadState::stateLength);
        MultiArray hiddenInput = memoryOptimizer_.getPooledBuffer("vad_hidden_state", {1, stateLength},
                                                                  MultiArrayDataType::float32);
        // The state comes from the caller and its vectors may have any length; taking at most 128
        // values keeps the copy within the input buffer.
        memoryOptimizer_.optimizedCopy(std::span(state.hiddenState).first(std::min(state.hiddenState.size(), VadState::stateLength)),
                                       hiddenInput, 0, true);
        MultiArray cellInput = memoryOptimizer_.getPooledBuffer("vad_cell_state", {1, stateLength},
                                                                MultiArrayDataType::float32);
        memoryOptimizer_.optimizedCopy(std::span(state.cellState).first(std::min(state.cellState.size(), VadState::stateLength)),
                                       cellInput, 0, true);

        const platform::ml::DictionaryFeatureProvider input(
            {{"audio_input", audio}, {"hidden_state", hiddenInput}, {"cell_state", cellInput}});
        const std::shared_ptr<platform::ml::FeatureProvider> outputs = vadModel_->prediction(input);

        // One scratch per output, because a found array may live inside its scratch: a shared one
        // would be overwritten by the next lookup while the earlier reference is still needed
        // below.
        std::optional<FeatureValue> probabilityScratch;
        std::optional<FeatureValue> hiddenScratch;
        std::optional<FeatureValue> cellScratch;
        const MultiArray& probabilityOutput = sileroRequiredOutput(*outputs, kSileroProbabilityName, probabilityScratch,
                                                                   logger_, "No vad output found", "No VAD output");
        const MultiArray& hiddenOutput =
            sileroRequiredOutput(*outputs, kSileroHiddenName, hiddenScratch, logger_, "No new hidden state output found",
                                 "No new hidden state output");
        const MultiArray& cellOutput = sileroRequiredOutput(*outputs, kSileroCellName, cellScratch, logger_,
                                                            "No new cell state output found", "No new cell state output");
        // Guards value(0) against an array without elements. If a state check below throws, the
        // probability already written is discarded along with scoreChunk's result.
        if (probabilityOutput.count() == 0) throw SileroStepFailure("VAD output holds no value");
        probability = static_cast<float>(probabilityOutput.value(0));
        sileroLeadingValues(hiddenOutput, VadState::stateLength, "New hidden state output", hidden);
        sileroLeadingValues(cellOutput, VadState::stateLength, "New cell state output", cell);
    } catch (const VadError&) {
        // VadError derives from std::exception, so this handler has to come first. Otherwise a
        // missing output would be logged a second time and read "Model processing failed: Model
        // processing failed: No VAD output".
        throw;
    } catch (const std::exception& error) {
        logger_.error(std::string("Model processing failed: ") + error.what());
        throw VadError::modelProcessingFailed(error.what());
    }
}

std::vector<VadSegment> VadManager::segmentSpeech(std::span<const float> samples,
                                                  const VadSegmentationConfig& config) {
    const std::vector<VadResult> results = process(samples);
    // By now process has released mutex_, so segmentation runs without it. 10000 samples give 3
    // results, which would stand for 12288 samples if counted in whole chunks; the true length is
    // therefore passed along.
    return segmentSpeech(results, static_cast<std::int64_t>(samples.size()), config);
}

std::vector<VadSegment> VadManager::segmentSpeech(std::span<const VadResult> results, std::int64_t totalSamples,
                                                  const VadSegmentationConfig& config) const {
    return speechSegments(results, totalSamples, config, config_.defaultThreshold);
}

std::vector<std::vector<float>> VadManager::segmentSpeechAudio(std::span<const float> samples,
                                                               const VadSegmentationConfig& config) {
    const auto count = static_cast<std::int64_t>(samples.size());
    std::vector<std::vector<float>> pieces;
    for (const VadSegment& segment : segmentSpeech(samples, config)) {
        // The bounds are clamped so that 0 <= start <= end <= count, which the iterator arithmetic
        // below needs. With count 10000, bounds of 9000 and 12288 give a piece of 1000 samples.
        const std::int64_t start = std::max<std::int64_t>(0, std::min(segment.startSample(sampleRate), count));
        const std::int64_t end = std::max(start, std::min(segment.endSample(sampleRate), count));
        // Added even when the clamped range is empty, so piece i still belongs to segment i.
        pieces.emplace_back(samples.begin() + start, samples.begin() + end);
    }
    return pieces;
}

VadStreamResult VadManager::processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
                                                  const VadSegmentationConfig& config, bool returnSeconds,
                                                  int timeResolution) {
    // The model hears only the first chunkSize samples, while the stream's clock would count
    // them all: the rest would pass unheard.
    if (chunk.size() > static_cast<std::size_t>(chunkSize)) {
        throw std::invalid_argument("A streaming chunk holds at most " + std::to_string(chunkSize) + " samples, not " +
                                    std::to_string(chunk.size()));
    }
    // The lock is held only inside processChunk. The given state is const, so progress shows only
    // in what advanceVadStream returns.
    VadResult scored = processChunk(chunk, state.modelState);
    // Passes the real chunk length, not 4096, so padding does not count as stream time: a final
    // chunk of 1000 samples counts as 1000. Only outputState is moved out of scored, so its
    // probability stays readable.
    return advanceVadStream(state, std::move(scored.outputState), scored.probability,
                            static_cast<std::int64_t>(chunk.size()), config, config_.defaultThreshold, returnSeconds,
                            timeResolution);
}

}  // namespace coravox
