/*
 * Picks the option text that fits a context best, out of 2 to 32 options. Texts become fixed-size
 * arrays of byte ids, the model returns a logit and a probability per option slot, and the choice
 * rests on a softmax recomputed from the logits of the filled slots. load() and loadFrom() both
 * end in the constructor, which refuses a model whose declared features do not fit those arrays.
 * score() runs encode(), predict() and selectOption() in that order under one lock, so calls on
 * one instance take turns.
 */
#include "engine/asr-extra/form-scorer/cua_s1_forms_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "engine/asr-extra/form-scorer/cua_s1_forms_package.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model_loader.h"
#include "platform/ml/multi_array.h"

namespace coravox {
namespace formsscorer {

namespace fs = std::filesystem;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// These sizes shape both the input arrays and the constraints a model is checked against, so
// changing one also requires a model built for the new size.
constexpr std::int64_t kContextBytes = CuaS1FormsManager::contextByteLimit;
constexpr std::int64_t kOptionBytes = CuaS1FormsManager::optionByteLimit;
constexpr std::int64_t kSlots = CuaS1FormsManager::maximumOptions;

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other globals, and its address stays valid for the pointers validate() keeps.
const MultiArray::Shape& contextShape() {
    static const MultiArray::Shape shape{1, kContextBytes};
    return shape;
}
const MultiArray::Shape& optionShape() {
    static const MultiArray::Shape shape{1, kSlots, kOptionBytes};
    return shape;
}
const MultiArray::Shape& slotShape() {
    static const MultiArray::Shape shape{1, kSlots};
    return shape;
}

// The match is exact in type and in every dimension. A feature that is absent or declares no array
// constraint counts as a mismatch.
bool hasConstraint(const platform::ml::FeatureDescriptions& features, std::string_view name,
                   MultiArrayDataType dataType, const MultiArray::Shape& shape) {
    const auto found = features.find(name);
    if (found == features.end() || !found->second.multiArrayConstraint) return false;
    const auto& constraint = *found->second.multiArrayConstraint;
    return constraint.dataType == dataType && constraint.shape == shape;
}

// Writes the first `limit` bytes of `text` as ids into `ids`; true when the text was longer.
bool writeByteIds(std::string_view text, std::int64_t limit, std::int32_t* ids) {
    // Only limit + 1 bytes are looked at: enough to tell that a text was cut.
    const auto n = std::min<std::int64_t>(static_cast<std::int64_t>(text.size()), limit + 1);
    // With a limit of 4, a text of 6 bytes gives n = 5 and kept = 4 and reports a cut; a text of
    // exactly 4 bytes gives n = 4 and does not.
    const auto kept = std::min(n, limit);
    // Adding 1 maps bytes to 1 through 256 and leaves 0 free for padding. The unsigned cast
    // matters because char may be signed: byte 0xE9 must become 234, not a negative id. The limit
    // counts bytes, so a cut can fall inside a multibyte UTF-8 character.
    for (std::int64_t i = 0; i < kept; ++i) ids[i] = static_cast<std::int32_t>(static_cast<unsigned char>(text[i])) + 1;
    return n > limit;
}

// The copy trusts `values` to have exactly as many elements as `shape`; encode() sizes its three
// vectors that way.
MultiArray makeInputArray(const std::vector<std::int32_t>& values, const MultiArray::Shape& shape) {
    MultiArray array(shape, MultiArrayDataType::int32);
    std::memcpy(array.dataPointer(), values.data(), values.size() * sizeof(std::int32_t));
    return array;
}

std::vector<float> readScores(const platform::ml::FeatureProvider& output, std::string_view name) {
    const std::optional<platform::ml::FeatureValue> value = output.featureValue(name);
    const std::optional<MultiArray> array = value ? value->multiArrayValue() : std::nullopt;
    // A missing output, a value that is not an array, and a wrong shape or type all end in the
    // same error. The test must come before the loop, which reads all slots without further
    // checks.
    if (!array || array->shape() != slotShape() || array->dataType() != MultiArrayDataType::float32) {
        throw CuaS1FormsError::invalidOutput(std::string(name) + " must be float32 [1, 32]");
    }
    std::vector<float> scores(kSlots);
    for (std::int64_t i = 0; i < kSlots; ++i) scores[i] = static_cast<float>(array->value(static_cast<std::size_t>(i)));
    return scores;
}

// A path or a "file://" URL; any other scheme is not a local file.
std::optional<fs::path> localPath(std::string_view location) {
    constexpr std::string_view fileScheme = "file://";
    if (location.substr(0, fileScheme.size()) == fileScheme) return fs::path(location.substr(fileScheme.size()));
    const auto scheme = location.find("://");
    if (scheme != std::string_view::npos &&
        location.substr(0, scheme).find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
            std::string_view::npos) {
        return std::nullopt;
    }
    return fs::path(location);
}

}  // namespace formsscorer

namespace fs = std::filesystem;
using platform::ml::MultiArrayDataType;

// `number` is the option count for one kind and the option index for another; the remaining kinds
// pass 0. The switch reads the members because the `message` parameter has already been moved
// from.
CuaS1FormsError::CuaS1FormsError(Kind kind, std::int64_t number, std::string message)
    : kind_(kind), number_(number), message_(std::move(message)) {
    switch (kind_) {
        case Kind::invalidOptionCount:
            description_ = "RIZ-O1-ZAROD requires 2\u201332 options; received " + std::to_string(number_) + ".";
            break;
        case Kind::emptyOption: description_ = "RIZ-O1-ZAROD option " + std::to_string(number_) + " is empty."; break;
        case Kind::invalidModel: description_ = "Invalid RIZ-O1-ZAROD model: " + message_; break;
        case Kind::invalidOutput: description_ = "Invalid RIZ-O1-ZAROD output: " + message_; break;
        case Kind::emptyContext: description_ = "RIZ-O1-ZAROD requires a nonempty context."; break;
    }
}

CuaS1FormsError CuaS1FormsError::invalidOptionCount(std::int64_t count) { return {Kind::invalidOptionCount, count, {}}; }
// The index is zero-based, as encode() counts, so the message for the first option says 0.
CuaS1FormsError CuaS1FormsError::emptyOption(std::int64_t index) { return {Kind::emptyOption, index, {}}; }
CuaS1FormsError CuaS1FormsError::invalidModel(std::string message) { return {Kind::invalidModel, 0, std::move(message)}; }
CuaS1FormsError CuaS1FormsError::invalidOutput(std::string message) {
    return {Kind::invalidOutput, 0, std::move(message)};
}
CuaS1FormsError CuaS1FormsError::emptyContext() { return {Kind::emptyContext, 0, {}}; }

CuaS1FormsManager::CuaS1FormsManager(std::shared_ptr<platform::ml::Model> model) : model_(std::move(model)) {
    // Has to precede validate(), which needs a model to take the description from.
    if (!model_) throw CuaS1FormsError::invalidModel("No model");
    validate(model_->modelDescription());
}

void CuaS1FormsManager::validate(const platform::ml::ModelDescription& description) {
    std::set<std::string> names;
    for (const auto& [name, feature] : description.inputDescriptionsByName) names.insert(name);
    // Comparing whole sets refuses extra inputs as well as missing ones: predict() supplies
    // exactly these three, so a fourth would go unfilled.
    if (names != std::set<std::string>{"context_ids", "option_ids", "option_mask"}) {
        throw CuaS1FormsError::invalidModel("Unexpected input names");
    }
    const std::pair<const char*, const platform::ml::MultiArray::Shape*> inputs[] = {
        {"context_ids", &formsscorer::contextShape()},
        {"option_ids", &formsscorer::optionShape()},
        {"option_mask", &formsscorer::slotShape()}};
    for (const auto& [name, shape] : inputs) {
        if (!formsscorer::hasConstraint(description.inputDescriptionsByName, name, MultiArrayDataType::int32, *shape)) {
            throw CuaS1FormsError::invalidModel(std::string("Unexpected shape or type for ") + name);
        }
    }
    // Unlike the inputs, further outputs are tolerated, since predict() reads just these two.
    for (const char* name : {"logits", "probabilities"}) {
        if (!formsscorer::hasConstraint(description.outputDescriptionsByName, name, MultiArrayDataType::float32,
                                        formsscorer::slotShape())) {
            throw CuaS1FormsError::invalidModel(std::string("Unexpected shape or type for ") + name);
        }
    }
}

fs::path CuaS1FormsManager::defaultCacheDirectory(const std::optional<fs::path>& dataFolder) {
    return MLModelConfigurationUtils::modelsDirectoryIn(dataFolder);
}

std::unique_ptr<CuaS1FormsManager> CuaS1FormsManager::load(const std::optional<fs::path>& cacheDirectory,
                                                           platform::ml::ComputeUnits computeUnits,
                                                           const ProgressHandler& progressHandler) {
    const fs::path directory = cacheDirectory ? *cacheDirectory : defaultCacheDirectory();
    const std::string file(ModelNames::CuaS1Forms::modelFile);
    ModelHub::LoadedModels models = ModelHub::loadModels(Repo::cuaS1Forms, {file}, directory, computeUnits,
                                                         std::nullopt, DownloadConfig::defaults(), progressHandler);
    const auto found = models.find(file);
    // Covers both an absent entry and a null model, so the error can name the file instead of the
    // constructor's plain "No model".
    if (found == models.end() || !found->second) {
        throw CuaS1FormsError::invalidModel("Downloaded model is missing " + file);
    }
    return std::make_unique<CuaS1FormsManager>(found->second);
}

std::unique_ptr<CuaS1FormsManager> CuaS1FormsManager::loadFrom(std::string_view location,
                                                               platform::ml::ComputeUnits computeUnits,
                                                               const fs::path& stagingParent) {
    const std::optional<fs::path> path = formsscorer::localPath(location);
    if (!path) throw CuaS1FormsError::invalidModel("A local file URL is required");
    const std::string extension = path->extension().string();
    fs::path compiled;
    // The extension decides the route and is compared case-sensitively. A package is compiled
    // first, while a compiled model is loaded from where it lies.
    if (extension == ".mlpackage") {
        const CuaS1FormsPackage package = CuaS1FormsPackage::prepare(*path, stagingParent);
        try {
            // Compilation may throw, so the temporary directory is removed on both routes: in the
            // handler before the exception goes on, and after success. Either way that happens
            // before the compiled model is loaded.
            compiled = platform::ml::compileModel(package.url);
        } catch (...) {
            package.removeTemporaryDirectory();
            // A bare throw passes on the original exception with its type intact.
            throw;
        }
        package.removeTemporaryDirectory();
    } else if (extension == ".mlmodelc") {
        compiled = *path;
    } else {
        throw CuaS1FormsError::invalidModel("Expected a .mlpackage or .mlmodelc URL");
    }
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    return std::make_unique<CuaS1FormsManager>(platform::ml::loadModel(compiled, configuration));
}

// Checks the context first, then the option count, then the options in order, so input with
// several faults reports the first in that sequence. An empty option throws midway and the partial
// encoding is discarded.
CuaS1FormsEncoding CuaS1FormsManager::encode(std::string_view context, const std::vector<std::string>& options) {
    if (context.empty()) throw CuaS1FormsError::emptyContext();
    const auto count = static_cast<std::int64_t>(options.size());
    if (count < 2 || count > maximumOptions) throw CuaS1FormsError::invalidOptionCount(count);
    CuaS1FormsEncoding encoding;
    // The zero fill is the padding: real bytes have ids from 1 up, so positions past the end of a
    // text stay recognisable.
    encoding.contextIds.assign(contextByteLimit, 0);
    encoding.optionIds.assign(maximumOptions * optionByteLimit, 0);
    encoding.optionMask.assign(maximumOptions, 0);
    encoding.contextWasTruncated = formsscorer::writeByteIds(context, contextByteLimit, encoding.contextIds.data());
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string& option = options[static_cast<std::size_t>(i)];
        if (option.empty()) throw CuaS1FormsError::emptyOption(i);
        // Option rows lie one after another in a flat array, so option 2 starts 2 ·
        // optionByteLimit ids in. An overlong option is shortened and its index noted, not
        // refused.
        if (formsscorer::writeByteIds(option, optionByteLimit, encoding.optionIds.data() + i * optionByteLimit)) {
            encoding.truncatedOptionIndices.push_back(i);
        }
        // Marks the slot as filled; unused slots keep 0.
        encoding.optionMask[static_cast<std::size_t>(i)] = 1;
    }
    return encoding;
}

void CuaS1FormsManager::predict(const CuaS1FormsEncoding& encoding, std::vector<float>& logits,
                                std::vector<float>& probabilities) const {
    platform::ml::FeatureMap features;
    features.emplace("context_ids", formsscorer::makeInputArray(encoding.contextIds, formsscorer::contextShape()));
    features.emplace("option_ids", formsscorer::makeInputArray(encoding.optionIds, formsscorer::optionShape()));
    features.emplace("option_mask", formsscorer::makeInputArray(encoding.optionMask, formsscorer::slotShape()));
    const platform::ml::DictionaryFeatureProvider input(std::move(features));
    const std::shared_ptr<platform::ml::FeatureProvider> output = model_->prediction(input);
    // Both vectors are replaced with one value per slot, padded slots included; selectOption()
    // cuts them down to the real options. If the second read throws, `logits` has already been
    // overwritten.
    logits = formsscorer::readScores(*output, "logits");
    probabilities = formsscorer::readScores(*output, "probabilities");
}

CuaS1FormsResult CuaS1FormsManager::selectOption(const std::vector<float>& logits,
                                                 const std::vector<float>& probabilities, std::int64_t optionCount) {
    // The size checks keep the iterator arithmetic with optionCount below within both vectors.
    if (optionCount < 2 || optionCount > maximumOptions || static_cast<std::int64_t>(logits.size()) != maximumOptions ||
        static_cast<std::int64_t>(probabilities.size()) != maximumOptions) {
        throw CuaS1FormsError::invalidOutput("Unexpected output size");
    }
    // Runs before the softmax, where a single NaN or infinity would spoil the result. Padded slots
    // are included, so their logits must be finite too although they are not used further.
    const auto finite = [](float x) { return std::isfinite(x); };
    if (!std::all_of(logits.begin(), logits.end(), finite) ||
        !std::all_of(probabilities.begin(), probabilities.end(), finite)) {
        throw CuaS1FormsError::invalidOutput("Model outputs contain a nonfinite value");
    }
    if (!std::all_of(probabilities.begin(), probabilities.end(), [](float p) { return p >= 0.0f && p <= 1.0f; })) {
        throw CuaS1FormsError::invalidOutput("Probabilities must be between zero and one");
    }
    // The test is for exactly zero, with no tolerance: given 3 options, slots 3 to 31 must all be
    // 0.
    if (!std::all_of(probabilities.begin() + optionCount, probabilities.end(), [](float p) { return p == 0.0f; })) {
        throw CuaS1FormsError::invalidOutput("Padded options received probability mass");
    }
    CuaS1FormsResult result;
    result.logits.assign(logits.begin(), logits.begin() + optionCount);
    // Subtracting the largest logit makes the largest weight exp(0) = 1, so exp cannot overflow
    // and the sum is at least 1. Logits 2, 1, 0 give weights of about 1, 0.368 and 0.135, and
    // probabilities of about 0.665, 0.245 and 0.090.
    const double top = *std::max_element(result.logits.begin(), result.logits.end());
    std::vector<double> weights;
    weights.reserve(result.logits.size());
    double sum = 0.0;
    for (float x : result.logits) {
        weights.push_back(std::exp(static_cast<double>(x) - top));
        sum += weights.back();
    }
    for (double weight : weights) result.probabilities.push_back(static_cast<float>(weight / sum));
    // Strictly greater only: among equal probabilities the lowest index stays chosen.
    for (std::size_t i = 1; i < result.probabilities.size(); ++i) {
        // The comparison uses values already rounded to float, so logits too close to differ after
        // rounding count as a tie.
        if (result.probabilities[i] > result.probabilities[static_cast<std::size_t>(result.selectedIndex)]) {
            result.selectedIndex = static_cast<std::int64_t>(i);
        }
    }
    // The model's own probabilities are checked and handed back, but they have no influence on the
    // selected index.
    result.rawProbabilities.assign(probabilities.begin(), probabilities.begin() + optionCount);
    return result;
}

CuaS1FormsResult CuaS1FormsManager::score(std::string_view context, const std::vector<std::string>& options,
                                          std::stop_token stop) {
    const std::lock_guard lock(scoring_);
    // Checked once the lock is held, so a call cancelled while waiting its turn stops before
    // encoding. There is no later check, so a request arriving during the prediction does not
    // interrupt it.
    platform::throwIfCancelled(stop);
    CuaS1FormsEncoding encoding = encode(context, options);
    std::vector<float> logits;
    std::vector<float> probabilities;
    predict(encoding, logits, probabilities);
    const auto count = static_cast<std::int64_t>(options.size());
    CuaS1FormsResult result = selectOption(logits, probabilities, count);
    // Takes the caller's full text, even when encode() passed just its beginning to the model.
    result.selectedOption = options[static_cast<std::size_t>(result.selectedIndex)];
    result.contextWasTruncated = encoding.contextWasTruncated;
    result.truncatedOptionIndices = std::move(encoding.truncatedOptionIndices);
    return result;
}

}  // namespace coravox
