/*
 * Loads the Core ML models of the V3 speech back end and provides the steps that run them. The
 * constructor reads the harmonic source, finds the bucket sizes on disk and fills a map from stage
 * key to model, compiling packages that have no compiled form yet. Predictions then look up their
 * model in that map by key, adapt the inputs to the declared element types and record the time
 * taken. Small helpers fetch, convert and resize the arrays that pass between stages. The map is
 * not changed after construction.
 */
#include "engine/tts-kokoro/v3/kokoro_ane_v3_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/tts-kokoro/v3/kokoro_ane_v3_error.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_multi_array.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/json/uuid.h"
#include "platform/ml/float16.h"
#include "platform/ml/model_loader.h"
#include "platform/text/decimal.h"

namespace coravox {

namespace ml = platform::ml;
namespace fs = std::filesystem;

namespace {

double v3PipelineNowMilliseconds() {
    // The steady clock does not jump when the system time is set, so differences stay valid; a
    // single reading means nothing by itself.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Optional sign, then decimal digits only, within int: what the model set's names may carry.
std::optional<int> v3BucketNumber(std::string_view text) {
    const std::optional<std::int64_t> value = platform::text::signedDecimal(text);
    // The range is checked before narrowing: 2147483648 fits the 64-bit result but not an int, and
    // is refused instead of wrapping to a negative bucket.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// Removal failures are not the caller's concern: an item already gone is fine.
void v3RemoveQuietly(const fs::path& path) {
    if (path.empty()) return;
    // With an error_code, remove_all reports filesystem errors without throwing. Cleanup inside a
    // catch block therefore does not replace the error being passed on with one of those.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

// loadModels reads the two bucket members, so they must be declared before models_ in the class;
// members are initialised in declaration order, whatever order is written here.
KokoroAneV3Pipeline::KokoroAneV3Pipeline(const fs::path& baseDirectory, const fs::path& fastDirectory,
                                         const fs::path& decoderDirectory)
    : source_(fastDirectory / "native-source.json"),
      albertBuckets_(discoverBuckets(fastDirectory, "KokoroAlbert_")),
      decoderBuckets_(discoverBuckets(decoderDirectory, "KokoroDecoderPre_")),
      models_(loadModels(baseDirectory, fastDirectory, decoderDirectory, albertBuckets_, decoderBuckets_)) {}

KokoroAneV3Pipeline::ModelMap KokoroAneV3Pipeline::loadModels(const fs::path& baseDirectory,
                                                              const fs::path& fastDirectory,
                                                              const fs::path& decoderDirectory,
                                                              const std::vector<int>& albertBuckets,
                                                              const std::vector<int>& decoderBuckets) {
    // Both bucket families are required, and this is checked before any model is loaded, since
    // loading may involve compiling.
    if (albertBuckets.empty() || decoderBuckets.empty()) throw KokoroAneV3Error::missingModel("Static buckets");

    struct BaseStage {
        const char* key;
        ml::ComputeUnits computeUnits;
    };
    static constexpr BaseStage kBaseStages[] = {
        {"Albert", ml::ComputeUnits::cpuAndNeuralEngine},  {"PostAlbert", ml::ComputeUnits::cpuAndNeuralEngine},
        {"Alignment", ml::ComputeUnits::cpuAndNeuralEngine}, {"Prosody", ml::ComputeUnits::cpuAndNeuralEngine},
        {"Noise", ml::ComputeUnits::cpuAndGPU},             {"Vocoder", ml::ComputeUnits::cpuAndNeuralEngine},
        {"Tail", ml::ComputeUnits::cpuAndGPU},
    };

    ModelMap models;
    for (const BaseStage& stage : kBaseStages) {
        const std::string key = stage.key;
        // The suffix belongs to the name on disk and not to the key: "Noise" is loaded from
        // KokoroNoise_v2, while "Albert" is loaded from KokoroAlbert.
        const bool versioned = key == "Noise" || key == "Prosody" || key == "Tail";
        const std::string name = "Kokoro" + key + (versioned ? "_v2" : "");
        models[key] = loadStageModel(baseDirectory, name, stage.computeUnits, true);
    }
    for (const int bucket : albertBuckets) {
        // The file name is rebuilt from the number, 128 giving KokoroAlbert_128, so names on disk
        // must write the number the way std::to_string does. The suffix keeps these keys apart
        // from the full-length "Albert".
        models["Albert_" + std::to_string(bucket)] =
            loadStageModel(fastDirectory, "KokoroAlbert_" + std::to_string(bucket),
                           ml::ComputeUnits::cpuAndNeuralEngine, false);
    }
    for (const int bucket : decoderBuckets) {
        models["Decoder_" + std::to_string(bucket)] =
            loadStageModel(decoderDirectory, "KokoroDecoderPre_" + std::to_string(bucket),
                           ml::ComputeUnits::cpuAndNeuralEngine, false);
    }
    models["SourceGenerator"] =
        loadStageModel(fastDirectory, "KokoroSourceGenerator", ml::ComputeUnits::cpuAndGPU, false);
    return models;
}

bool KokoroAneV3Pipeline::hasModel(std::string_view key) const { return models_.find(key) != models_.end(); }

std::shared_ptr<ml::Model> KokoroAneV3Pipeline::model(std::string_view key) const {
    // The map's transparent comparator lets a string_view be looked up directly; a string is built
    // only for the error.
    const auto found = models_.find(key);
    if (found == models_.end()) throw KokoroAneV3Error::missingModel(std::string(key));
    return found->second;
}

std::vector<int> KokoroAneV3Pipeline::discoverBuckets(const fs::path& directory, std::string_view prefix) {
    std::vector<int> buckets;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const fs::path& path = entry.path();
        const std::string extension = path.extension().string();
        // Staging directories left by loadStageModel end in a UUID, which makes that their
        // extension, so they are passed over here.
        if (extension != ".mlpackage" && extension != ".mlmodelc") continue;
        const std::string component = path.filename().string();
        if (!component.starts_with(prefix)) continue;
        const std::string stem = path.stem().string();
        // The stem is shorter than the prefix only when the prefix ran into the extension.
        if (stem.size() <= prefix.size()) continue;
        // "KokoroAlbert_64.mlpackage" leaves "64" and yields bucket 64; a remainder that is not a
        // plain integer is skipped without an error.
        if (const auto bucket = v3BucketNumber(std::string_view(stem).substr(prefix.size()))) {
            buckets.push_back(*bucket);
        }
    }
    // Directory order is unspecified, and unique drops only adjacent repeats, so the sort must
    // come first. Repeats are normal: once a package has been compiled, its bucket has two
    // entries.
    std::sort(buckets.begin(), buckets.end());
    buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
    return buckets;
}

std::shared_ptr<ml::Model> KokoroAneV3Pipeline::loadStageModel(const fs::path& directory, std::string_view name,
                                                               ml::ComputeUnits computeUnits, bool allowLowPrecision) {
    const fs::path compiled = directory / (std::string(name) + ".mlmodelc");
    const fs::path package = directory / (std::string(name) + ".mlpackage");
    ml::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    configuration.allowLowPrecisionAccumulationOnGPU = allowLowPrecision;

    // A compiled model wins without a look at the package, so a replaced package takes effect only
    // once the old .mlmodelc has been removed.
    if (fs::exists(compiled)) return ml::loadModel(compiled, configuration);
    if (!fs::exists(package)) throw KokoroAneV3Error::missingModel(std::string(name));

    // Staging lies beside the final place so that the rename stays on one filesystem and shows
    // other loaders a complete model or none. The random suffix keeps parallel loaders out of each
    // other's copies.
    fs::path staging = compiled;
    staging += "." + platform::Uuid::random().uuidString();
    // Stands before the try block: if compiling fails, no staging copy exists yet and there is
    // nothing to remove.
    const fs::path temporary = ml::compileModel(package);
    // Whatever happens from here on, neither the staging copy nor the compiler's output stays.
    const auto cleanUp = [&staging, &temporary] {
        v3RemoveQuietly(staging);
        v3RemoveQuietly(temporary);
    };
    try {
        fs::copy(temporary, staging, fs::copy_options::recursive);
        try {
            fs::rename(staging, compiled);
        } catch (const fs::filesystem_error&) {
            // Another loader that finished first has put its copy in place: use that one.
            if (!fs::exists(compiled)) throw;
        }
        // Loaded from the final place, never from the two paths that cleanUp deletes. After a
        // successful rename the staging path is already gone and its removal does nothing.
        std::shared_ptr<ml::Model> loaded = ml::loadModel(compiled, configuration);
        cleanUp();
        return loaded;
    } catch (...) {
        cleanUp();
        throw;
    }
}

std::shared_ptr<ml::FeatureProvider> KokoroAneV3Pipeline::predict(std::string_view key,
                                                                  std::map<std::string, ml::MultiArray> inputs,
                                                                  std::map<std::string, double>& timings,
                                                                  const std::stop_token& stop) const {
    const auto found = models_.find(key);
    if (found == models_.end()) throw KokoroAneV3Error::missingModel(std::string(key));
    const ml::Model& stageModel = *found->second;
    const double start = v3PipelineNowMilliseconds();

    const ml::FeatureDescriptions& declared = stageModel.modelDescription().inputDescriptionsByName;
    ml::FeatureMap features;
    for (auto& [name, array] : inputs) {
        ml::MultiArray adapted = array;
        const auto description = declared.find(name);
        // Inputs that the model does not declare, or declares without an array constraint, are
        // passed on as they are. The same goes for wanted types other than Float16 and Float32.
        if (description != declared.end() && description->second.multiArrayConstraint) {
            const ml::MultiArrayDataType wanted = description->second.multiArrayConstraint->dataType;
            if (wanted == ml::MultiArrayDataType::float16 && array.dataType() != wanted) {
                adapted = v3Float16Copy(array.shape(), array);
            } else if (wanted == ml::MultiArrayDataType::float32 && array.dataType() != wanted) {
                adapted = v3Float32Copy(array.shape(), array);
            }
        }
        features.emplace(name, ml::FeatureValue(std::move(adapted)));
    }

    // Checked after the conversions, at the last point before the blocking prediction. A cancelled
    // or failed stage leaves no timing, and running a key again overwrites its earlier value.
    platform::throwIfCancelled(stop);
    const ml::DictionaryFeatureProvider provider(std::move(features));
    std::shared_ptr<ml::FeatureProvider> output = stageModel.prediction(provider);
    timings[std::string(key)] = v3PipelineNowMilliseconds() - start;
    return output;
}

ml::MultiArray KokoroAneV3Pipeline::multiArray(std::string_view name, const ml::FeatureProvider& output) {
    std::optional<ml::MultiArray> array = output.multiArrayValue(name);
    if (!array) throw KokoroAneV3Error::missingOutput(std::string(name));
    // The explicit move is needed because *array is not itself a local variable, so the return
    // would otherwise copy it.
    return std::move(*array);
}

ml::MultiArray KokoroAneV3Pipeline::converted(const ml::MultiArray& array, Converter converter) {
    return converter(array.shape(), array);
}

ml::MultiArray KokoroAneV3Pipeline::resized(const ml::MultiArray& array, std::int64_t length) {
    const ml::MultiArray::Shape& shape = array.shape();
    const bool validRank = shape.size() == 2 || shape.size() == 3;
    // The first dimension must be 1 because the copy below has no loop over it.
    if (!validRank || shape.front() != 1 || array.dataType() != ml::MultiArrayDataType::float16 || length < 1) {
        throw KokoroAneV3Error::invalidInput("Invalid resize shape");
    }
    ml::MultiArray::Shape newShape = shape;
    newShape.back() = length;
    // Values beyond the copied columns are not written below, so the padding relies on a new array
    // being filled with zeros.
    ml::MultiArray result(newShape, ml::MultiArrayDataType::float16);

    const std::int64_t rows = shape.size() == 3 ? shape[1] : 1;
    // The source is read through its own strides, as its rows may be spaced apart, while the
    // result is written as packed rows of the new length.
    const std::int64_t rowStride = shape.size() == 3 ? array.strides()[1] : 0;
    const std::int64_t columnStride = array.strides().back();
    // Resizing [1, 2, 5] to 3 copies three values per row. Resizing it to 8 copies five and leaves
    // three as padding, with row 1 starting at offset 8.
    const std::int64_t columns = std::min(shape.back(), length);
    if (rows == 0 || columns <= 0) return result;

    const ml::Float16* source = array.dataAs<ml::Float16>();
    ml::Float16* destination = result.dataAs<ml::Float16>();
    for (std::int64_t r = 0; r < rows; ++r) {
        const ml::Float16* row = source + r * rowStride;
        ml::Float16* target = destination + r * length;
        // Whole rows can be copied as bytes only when neighbouring values are adjacent in memory;
        // otherwise they are picked out one by one.
        if (columnStride == 1) {
            std::memcpy(target, row, static_cast<std::size_t>(columns) * sizeof(ml::Float16));
        } else {
            for (std::int64_t j = 0; j < columns; ++j) target[j] = row[j * columnStride];
        }
    }
    return result;
}

}  // namespace coravox
