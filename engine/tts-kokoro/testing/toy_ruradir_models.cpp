/*
 * Computes the answers of two synthetic models from their inputs by plain arithmetic, so that a
 * caller can work out each expected element by hand. A model from makeModel calls evaluate, which
 * records the call and its inputs, runs the hook, throws if a failure is set, and then hands its
 * results to emit, where the output faults are applied. Models made from one ToyRuradirModels
 * share its options, counters and recorded inputs; the mutex guards the counters and inputs, but
 * not the options. layOutToyRuradirVariant registers loaders that lead back to makeModel, so that
 * object has to outlive the models as well as the registry's use of it.
 */
#include "engine/tts-kokoro/testing/toy_ruradir_models.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/core/repo.h"
#include "engine/hub/models/model_names.h"
#include "platform/ml/model_description.h"
#include "tests/support/temp_dir.h"

namespace coravox::ruradirtest {

namespace ml = platform::ml;
using ml::DimensionRange;
using ml::FeatureDescription;
using ml::MultiArray;
using ml::MultiArrayDataType;

namespace {

// Audio samples per frame. evaluate uses it both to size the audio and to map a sample back to its
// frame: sample 1199 belongs to frame 1, sample 1200 to frame 2.
constexpr std::int64_t kToyRuradirFrame = 600;

// Batch of 1, the given channel count, a free last dimension.
FeatureDescription toyRuradirInput(std::string name, std::optional<std::int64_t> channels, MultiArrayDataType type) {
    std::vector<DimensionRange> ranges{DimensionRange{1, 1}};
    // Without a channel count the dimension is left out altogether, so "input_ids" has rank two,
    // while 512 channels give [1, 512, free].
    if (channels) ranges.push_back(DimensionRange{*channels, *channels});
    // From 0 with no upper bound, so an empty sequence is within the declared range too.
    ranges.push_back(DimensionRange{0, std::nullopt});
    return ml::flexibleMultiArrayFeature(std::move(name), std::move(ranges), type);
}

// Outputs declare no shape, so every fault shape gets through to the caller.
FeatureDescription toyRuradirOutput(std::string name, MultiArrayDataType type) {
    FeatureDescription description = ml::multiArrayFeature(std::move(name), {}, type);
    // Lets a prediction lack this output, which is what omittedOutputs brings about in emit.
    description.isOptional = true;
    return description;
}

// Looks the output up by its plain name; one that outputTypes does not list stays float32.
MultiArrayDataType toyRuradirType(const ToyRuradirOptions& options, const std::string& name) {
    const auto found = options.outputTypes.find(name);
    return found == options.outputTypes.end() ? MultiArrayDataType::float32 : found->second;
}

// The product of the dimensions: {1, 224, 3} gives 672. An empty shape gives 1, and a zero
// dimension gives 0, in which case emit writes no element.
std::int64_t toyRuradirCount(const MultiArray::Shape& shape) {
    std::int64_t count = 1;
    for (const std::int64_t dimension : shape) count *= dimension;
    return count;
}

// Splits UTF-8 text into its scalars.
std::vector<std::string> toyRuradirScalars(std::string_view text) {
    std::vector<std::string> scalars;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone tells the length, so the text has to be well-formed UTF-8. U+0259
        // starts with 0xC9, below 0xE0, and takes two bytes; U+2014 starts with 0xE2 and takes
        // three.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        scalars.emplace_back(text.substr(i, length));
        i += length;
    }
    return scalars;
}

// A copy with storage of its own, so a caller that reuses its input buffers cannot change what was
// recorded.
MultiArray toyRuradirCopy(const MultiArray& source) {
    MultiArray copy(source.shape(), source.dataType());
    // Raw bytes can be copied only from a packed source, because the new array has no gaps. A
    // source with padded strides is read element by element in logical order instead.
    if (source.isContiguous()) {
        const auto bytes = source.bytes();
        std::copy(bytes.begin(), bytes.end(), copy.mutableBytes().begin());
    } else {
        for (std::size_t i = 0; i < source.count(); ++i) copy.setValue(i, source.value(i));
    }
    return copy;
}

}  // namespace

ToyRuradirFailure::ToyRuradirFailure(ToyRuradirModel model)
    : std::runtime_error(model == ToyRuradirModel::text ? "toy text failed" : "toy acoustic failed") {}

ToyRuradirModels::ToyRuradirModels(ToyRuradirOptions options) : options_(std::move(options)) {}

ml::ModelDescription ToyRuradirModels::description(ToyRuradirModel model) {
    // Declared float32: the element type a fault asks for is what the output then carries.
    if (model == ToyRuradirModel::text) {
        return testsupport::describedModel(
            {toyRuradirInput("input_ids", std::nullopt, MultiArrayDataType::int32)},
            {toyRuradirOutput("duration", MultiArrayDataType::float32),
             toyRuradirOutput("d", MultiArrayDataType::float32),
             toyRuradirOutput("asr_tok", MultiArrayDataType::float32)});
    }
    return testsupport::describedModel(
        {toyRuradirInput("en", RuradirConstants::prosodyChannels, MultiArrayDataType::float32),
         toyRuradirInput("asr", RuradirConstants::textChannels, MultiArrayDataType::float32),
         toyRuradirInput("noise", 1, MultiArrayDataType::float32)},
        {toyRuradirOutput("audio", MultiArrayDataType::float32)});
}

// The closure holds a bare `this`, so this object must outlive every model made here. Options are
// read at prediction time, so a change made through options() also reaches models that already
// exist.
std::shared_ptr<testsupport::SyntheticModel> ToyRuradirModels::makeModel(ToyRuradirModel model,
                                                                        const ml::ModelConfiguration& configuration) {
    return std::make_shared<testsupport::SyntheticModel>(
        description(model),
        [this, model](const ml::FeatureProvider& input, ml::ModelState*, ml::PredictionContext& output) {
            evaluate(model, input, output);
        },
        configuration);
}

// Counts predictions that began, including those that then failed, since evaluate counts before it
// throws. A model that was never run gives 0.
std::size_t ToyRuradirModels::predictionCount(ToyRuradirModel model) const {
    std::lock_guard lock(mutex_);
    const auto found = predictions_.find(model);
    return found == predictions_.end() ? 0 : found->second;
}

// The list is copied while the lock is held, so later predictions do not alter what the caller
// got. An unknown name gives an empty list.
std::vector<MultiArray> ToyRuradirModels::inputs(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = inputs_.find(name);
    return found == inputs_.end() ? std::vector<MultiArray>{} : found->second;
}

void ToyRuradirModels::emit(ml::PredictionContext& output, const std::string& name, MultiArray::Shape shape,
                            const std::vector<float>& values) const {
    // Checked first: for an omitted output, a custom shape, type or stride setting has no effect.
    if (options_.omittedOutputs.contains(name)) return;
    // Replaces the shape before the count is taken, so the loop below fills the custom shape and
    // not the natural one.
    if (const auto custom = options_.outputShapes.find(name); custom != options_.outputShapes.end()) {
        shape = custom->second;
    }
    const MultiArrayDataType type = toyRuradirType(options_, name);
    const std::int64_t count = toyRuradirCount(shape);
    std::optional<MultiArray> array;
    if (options_.stridedOutputs.contains(name)) {
        array = testsupport::spacedArray(shape, type);
    } else {
        array = MultiArray(shape, type);
    }
    for (std::int64_t index = 0; index < count; ++index) {
        const auto at = static_cast<std::size_t>(index);
        // Values go in by logical index, so a strided array ends up with the same contents as a
        // packed one. Three durations in shape {1, 4} leave a fourth element of 0; in shape {1, 2}
        // the third is dropped.
        array->setValue(at, at < values.size() ? values[at] : 0.0f);
    }
    output.setOutput(name, *array);
}

void ToyRuradirModels::evaluate(ToyRuradirModel model, const ml::FeatureProvider& input,
                                ml::PredictionContext& output) {
    {
        // Held for the bookkeeping only. The hook below runs unlocked and may therefore call
        // predictionCount or inputs, which take this same non-recursive mutex.
        std::lock_guard lock(mutex_);
        ++predictions_[model];
        // The loop binds to a member of the temporary description, which keeps the whole temporary
        // alive until the loop ends. An input added to description is recorded here without
        // further change.
        for (const auto& [name, description] : description(model).inputDescriptionsByName) {
            inputs_[name].push_back(toyRuradirCopy(testsupport::inputArray(input, name)));
        }
    }
    // By now this prediction is counted and its inputs are stored, so the hook can already see
    // them.
    if (options_.onEvaluate) options_.onEvaluate(model);
    // Comes after the recording, so the inputs of a failed prediction can still be examined.
    if (options_.failingModels.contains(model)) throw ToyRuradirFailure(model);

    if (model == ToyRuradirModel::text) {
        const std::vector<float> ids = testsupport::inputArray(input, "input_ids").floatValues();
        const auto n = static_cast<std::int64_t>(ids.size());
        std::vector<float> durations;
        if (options_.rawDurations) {
            durations = *options_.rawDurations;
        } else {
            // For ids from 0 up this cycles through 1, 2 and 3, so each token gets at least one
            // frame: id 6 gives 1, id 7 gives 2, id 8 gives 3.
            for (const float id : ids) durations.push_back(1.0f + static_cast<float>(static_cast<std::int64_t>(id) % 3));
        }
        // Element (c, t) sits at c * n + t. With n = 3 and ids[1] = 5, element (2, 1) is at index
        // 7 and holds 2005, or 2005.5 with the offset of "asr_tok". The offset thus tells the two
        // outputs apart.
        const auto channelMajor = [&](std::int64_t channels, float offset) {
            std::vector<float> values(static_cast<std::size_t>(channels * n));
            for (std::int64_t c = 0; c < channels; ++c) {
                for (std::int64_t t = 0; t < n; ++t) {
                    values[static_cast<std::size_t>(c * n + t)] =
                        static_cast<float>(1000 * c) + ids[static_cast<std::size_t>(t)] + offset;
                }
            }
            return values;
        };
        // The length follows the durations and not n, so injected durations of another count
        // produce an output that disagrees with the token count.
        emit(output, "duration", {1, static_cast<std::int64_t>(durations.size())}, durations);
        // The shape stays channels × n even for injected values; emit cuts a longer list and fills
        // a shorter one with zeros.
        emit(output, "d", {1, RuradirConstants::prosodyChannels, n},
             options_.prosody ? *options_.prosody : channelMajor(RuradirConstants::prosodyChannels, 0.0f));
        emit(output, "asr_tok", {1, RuradirConstants::textChannels, n},
             options_.features ? *options_.features : channelMajor(RuradirConstants::textChannels, 0.5f));
        return;
    }

    const MultiArray en = testsupport::inputArray(input, "en");
    const MultiArray asr = testsupport::inputArray(input, "asr");
    const std::vector<float> noise = testsupport::inputArray(input, "noise").floatValues();
    // Only "en" decides the audio length. The bounds checks in the loop let "asr" and "noise" be
    // shorter, with zeros in place of what they lack.
    const std::int64_t frames = en.shape().back();
    const std::vector<float> enValues = en.floatValues();
    const std::vector<float> asrValues = asr.floatValues();
    const std::int64_t samples = frames * kToyRuradirFrame;
    std::vector<float> audio(static_cast<std::size_t>(samples));
    for (std::int64_t s = 0; s < samples; ++s) {
        const auto f = static_cast<std::size_t>(s / kToyRuradirFrame);
        const float noiseValue = static_cast<std::size_t>(s) < noise.size() ? noise[static_cast<std::size_t>(s)] : 0.0f;
        // The values are channel-major and f stays below the frame count, so this index never
        // leaves channel 0. Sample 1300 is in frame 2 and becomes noise[1300] + en[2] + asr[2].
        const float enValue = f < enValues.size() ? enValues[f] : 0.0f;
        const float asrValue = f < asrValues.size() ? asrValues[f] : 0.0f;
        audio[static_cast<std::size_t>(s)] = noiseValue + enValue + asrValue;
    }
    // Both shapes hold the same number of samples, so only the rank differs. An entry for "audio"
    // in outputShapes still overrides either one.
    emit(output, "audio",
         options_.audioShape == ToyAudioShape::batched ? MultiArray::Shape{1, 1, samples} : MultiArray::Shape{samples},
         audio);
}

std::map<std::string, std::int32_t> toyRuradirVocabulary() {
    // The position in this string is the id: "a" is 1, "z" 26, "A" 27, the blank 53 and U+2014 60.
    // Inserting a symbol shifts the ids of all that follow it.
    static constexpr std::string_view symbols =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ,.!?;:\u2014\u2026"
        "\u0259\u02c8\u02cc\u02d0\u026a\u028a\u025b\u00e6\u0251\u0254\u014b\u03b8\u00f0\u0283\u0292\u0279";
    std::map<std::string, std::int32_t> vocabulary;
    std::int32_t id = 1;
    // A repeated symbol would keep its first id and still use up a number, leaving a gap.
    for (std::string& scalar : toyRuradirScalars(symbols)) vocabulary.emplace(std::move(scalar), id++);
    return vocabulary;
}

// Members come out in the map's key order, not by id. Only quotes and backslashes are escaped, so
// keys must hold no control characters.
std::string toyRuradirVocabJson(const std::map<std::string, std::int32_t>& vocabulary) {
    std::string json = "{";
    bool first = true;
    for (const auto& [key, id] : vocabulary) {
        if (!first) json += ", ";
        first = false;
        json += '"';
        for (const char c : key) {
            // Testing single bytes is enough: in UTF-8 the bytes of a multi-byte character are all
            // 0x80 or above and never equal a quote or backslash.
            if (c == '"' || c == '\\') json += '\\';
            json += c;
        }
        json += "\": " + std::to_string(id);
    }
    return json + "}";
}

std::filesystem::path layOutToyRuradirVariant(testsupport::SyntheticModelRegistry& registry,
                                              const std::filesystem::path& base, RuradirVariant variant,
                                              ToyRuradirModels& models, const ToyRuradirLayout& layout) {
    const std::filesystem::path folder = base / std::string(folderName(repo(variant)));
    // The folder is created even when the layout writes nothing into it.
    std::filesystem::create_directories(folder);
    const auto add = [&](std::string_view name, ToyRuradirModel model, bool write) {
        const std::filesystem::path location = folder / std::string(name);
        if (write) testsupport::SyntheticModelRegistry::writeBundle(folder, name);
        // Decided now and captured by value, so the layout need not outlive this call, and later
        // changes to failingLoads have no effect.
        const bool fails = layout.failingLoads.contains(std::string(name));
        registry.add(location, [&models, model, fails](const ml::ModelConfiguration& configuration)
                                   -> std::shared_ptr<ml::Model> {
            if (fails) throw std::runtime_error("toy load failed");
            // Each load makes a new model over the same `models`, so counts and recorded inputs
            // add up across loads.
            return models.makeModel(model, configuration);
        });
    };
    add(ModelNames::Ruradir::textFile, ToyRuradirModel::text, layout.writeText);
    add(ModelNames::Ruradir::acousticFile, ToyRuradirModel::acoustic, layout.writeAcoustic);
    if (layout.writeVocab) {
        // An injected text is written as it is, so it may also be malformed JSON.
        testsupport::writeFile(folder / std::string(ModelNames::Ruradir::vocabFile),
                               layout.vocabJson ? *layout.vocabJson : toyRuradirVocabJson(toyRuradirVocabulary()));
    }
    return folder;
}

}  // namespace coravox::ruradirtest
