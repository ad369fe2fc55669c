/*
 * Lets tests run plain C++ functions as models and load them through the platform's normal loader.
 * A registry fills the maps of a backend that it registers with the loader; a load looks up the
 * location and function name there, runs the stored factory and gives the model its bundle
 * identity. The registry and the backend share those maps under one mutex, which is released
 * before a factory runs. The rest builds ready-made models, arrays and bundle folders for such
 * tests.
 */
#include "tests/support/synthetic_model.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "platform/ml/ml_error.h"
#include "tests/support/compiled_bundle.h"

namespace testsupport {

using namespace platform::ml;

namespace {

// Spells one location one way: "a/./m/" normalises to "a/m/", whose empty file name is then cut
// off to give "a/m". This is done on the text alone, so links aren't resolved, and a relative and
// an absolute path to one folder remain two keys.
std::string key(const std::filesystem::path& location) {
    std::filesystem::path normal = location.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
    return normal.string();
}

// A bundle's location and the function a load asks for.
using ModelKey = std::pair<std::string, std::optional<std::string>>;

// No function name and an empty one are different keys.
ModelKey modelKey(const std::filesystem::path& location, const std::optional<std::string>& functionName) {
    return {key(location), functionName};
}

}  // namespace

SyntheticModel::SyntheticModel(ModelDescription description, Evaluate evaluate, ModelConfiguration configuration)
    : Model(std::move(description), configuration), evaluate_(std::move(evaluate)) {}

void SyntheticModel::evaluate(const FeatureProvider& input, ModelState* state, PredictionContext& output) const {
    // Counted before the call, so a function that throws counts too. The counter is atomic because
    // predictions may run at once.
    ++predictions_;
    evaluate_(input, state, output);
}

MultiArray SyntheticModel::makeStateBuffer(std::string_view name, const MultiArrayConstraint& constraint) const {
    // Without a factory set, the base class makes its usual buffer.
    return stateBuffers_ ? stateBuffers_(name, constraint) : Model::makeStateBuffer(name, constraint);
}

platform::ml::ModelDescription describedModel(std::vector<platform::ml::FeatureDescription> inputs,
                                              std::vector<platform::ml::FeatureDescription> outputs) {
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe(std::move(inputs));
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));
    return description;
}

MultiArray inputArray(const FeatureProvider& input, std::string_view name) {
    auto value = input.featureValue(name);
    // A missing input and one of another type end in the same error.
    if (!value || !value->multiArrayValue()) {
        throw MLError(MLError::Kind::invalidInput, "no multi-array input \"" + std::string(name) + "\"");
    }
    return *value->multiArrayValue();
}

// The loader's side of the registry. Its methods are const but count loads and compiles, so the
// maps and the mutex are mutable.
class SyntheticModelRegistry::Backend : public ModelBackend {
public:
    std::string_view name() const override { return "synthetic"; }
    // Stands for a backend that runs the engine's models: its own at their locations.
    bool opensFormat(ModelFormat) const override { return true; }

    bool canOpen(const std::filesystem::path& location) const override {
        std::lock_guard lock(mutex_);
        // An empty optional sorts before every name, so this finds the first entry of the
        // location, whatever its function. With just ("m", "decode") added, "m" can be opened, yet
        // a load without a function name still fails in open().
        auto it = models_.lower_bound(ModelKey{key(location), std::nullopt});
        return it != models_.end() && it->first.first == key(location);
    }

    std::shared_ptr<Model> open(const std::filesystem::path& location,
                                const ModelConfiguration& configuration) const override {
        // Filled under the lock and used after it, so that a factory may itself call the registry:
        // the mutex isn't recursive and would block it.
        Factory factory;
        std::shared_ptr<const void> bundle;
        {
            std::lock_guard lock(mutex_);
            auto found = models_.find(modelKey(location, configuration.functionName));
            if (found == models_.end()) {
                throw MLError(MLError::Kind::modelNotFound, "the bundle " + key(location) + " has no function \"" +
                                                                configuration.functionName.value_or("") + "\"");
            }
            auto& entry = found->second;
            // Counted before the factory runs, so a load whose factory throws or returns null is
            // included.
            ++entry.loads;
            entry.lastConfiguration = configuration;
            factory = entry.factory;
            // The address is the identity and the int means nothing. try_emplace keeps the first
            // pointer, so later loads from the same location, under whatever function name, get
            // the same one.
            bundle = bundles_.try_emplace(key(location), std::make_shared<int>(0)).first->second;
        }
        std::shared_ptr<Model> model = factory(configuration);
        // A factory may hand out one model for many loads: it keeps the identity it got first.
        if (model && !model->hasBundleIdentity()) model->setBundleIdentity(bundle);
        return model;
    }

    bool canCompile(const std::filesystem::path& package) const override {
        std::lock_guard lock(mutex_);
        return packages_.contains(key(package));
    }

    std::filesystem::path compile(const std::filesystem::path& package) const override {
        std::lock_guard lock(mutex_);
        // Throws std::out_of_range for a package that was not added; canCompile() tells
        // beforehand. Nothing is written to disk.
        auto& entry = packages_.at(key(package));
        ++entry.compiles;
        return entry.compiled;
    }

    struct ModelEntry {
        Factory factory;
        std::size_t loads = 0;
        std::optional<ModelConfiguration> lastConfiguration;
    };
    struct PackageEntry {
        std::filesystem::path compiled;
        std::size_t compiles = 0;
    };

    mutable std::mutex mutex_;
    // Sorted by location first, which canOpen() relies on to find all functions of a location side
    // by side.
    mutable std::map<ModelKey, ModelEntry> models_;
    // One identity per location, so that the functions of one bundle share their states.
    mutable std::map<std::string, std::shared_ptr<const void>> bundles_;
    mutable std::map<std::string, PackageEntry> packages_;
};

// backend_ is declared before registration_, so it exists when it is registered. On destruction
// the order is reversed, and the registration goes first.
SyntheticModelRegistry::SyntheticModelRegistry()
    : backend_(std::make_shared<Backend>()), registration_(registerModelBackend(backend_)) {}

SyntheticModelRegistry::~SyntheticModelRegistry() = default;

void SyntheticModelRegistry::add(const std::filesystem::path& location, Factory factory) {
    std::lock_guard lock(backend_->mutex_);
    // Adding the same location again replaces the factory and starts the load count and last
    // configuration afresh. The bundle identity stays.
    backend_->models_.insert_or_assign(modelKey(location, std::nullopt),
                                       Backend::ModelEntry{std::move(factory), 0, std::nullopt});
}

void SyntheticModelRegistry::addFunction(const std::filesystem::path& location, std::string_view functionName,
                                         Factory factory) {
    std::lock_guard lock(backend_->mutex_);
    backend_->models_.insert_or_assign(modelKey(location, std::string(functionName)),
                                       Backend::ModelEntry{std::move(factory), 0, std::nullopt});
}

void SyntheticModelRegistry::add(const std::filesystem::path& location, ModelDescription description,
                                 SyntheticModel::Evaluate evaluate) {
    // The lambda keeps the description and function and copies them into a new model on each load,
    // so each model counts its own predictions from zero.
    add(location, [description = std::move(description), evaluate = std::move(evaluate)](
                      const ModelConfiguration& configuration) -> std::shared_ptr<Model> {
        return std::make_shared<SyntheticModel>(description, evaluate, configuration);
    });
}

void SyntheticModelRegistry::addPackage(const std::filesystem::path& package,
                                        const std::filesystem::path& compiledLocation) {
    std::lock_guard lock(backend_->mutex_);
    // The compiled location is returned as given. To be loadable as well, it needs an add() of its
    // own.
    backend_->packages_.insert_or_assign(key(package), Backend::PackageEntry{compiledLocation, 0});
}

std::size_t SyntheticModelRegistry::loadCount(const std::filesystem::path& location,
                                              const std::optional<std::string>& functionName) const {
    std::lock_guard lock(backend_->mutex_);
    auto it = backend_->models_.find(modelKey(location, functionName));
    // Zero stands both for an entry never loaded and for one never added.
    return it == backend_->models_.end() ? 0 : it->second.loads;
}

std::optional<ModelConfiguration> SyntheticModelRegistry::lastConfiguration(
    const std::filesystem::path& location, const std::optional<std::string>& functionName) const {
    std::lock_guard lock(backend_->mutex_);
    auto it = backend_->models_.find(modelKey(location, functionName));
    // Empty until the first load, and for an unknown entry.
    return it == backend_->models_.end() ? std::nullopt : it->second.lastConfiguration;
}

std::size_t SyntheticModelRegistry::compileCount(const std::filesystem::path& package) const {
    std::lock_guard lock(backend_->mutex_);
    auto it = backend_->packages_.find(key(package));
    return it == backend_->packages_.end() ? 0 : it->second.compiles;
}

std::filesystem::path SyntheticModelRegistry::writeBundle(const std::filesystem::path& folder,
                                                          std::string_view name) {
    // Writes the files only; loading from the returned path still takes an add().
    const std::filesystem::path bundle = folder / std::string(name);
    writeCompiledBundle(bundle, "synthetic");
    return bundle;
}

void writeCompiledBundle(const std::filesystem::path& bundle, std::string_view data) {
    for (const auto& [part, content] : compiledBundleFiles(bundle.filename().string(), std::string(data))) {
        const std::filesystem::path file = bundle / part;
        // Parts may lie in subfolders such as "weights", so the parent folder is made for each
        // one. A file already there is overwritten.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << content;
    }
}

std::shared_ptr<SyntheticModel> makeAffineModel(float scale, float bias, MultiArray::Shape shape,
                                                ModelConfiguration configuration) {
    ModelDescription description;
    description.inputDescriptionsByName = describe({multiArrayFeature("x", shape, MultiArrayDataType::float32)});
    description.outputDescriptionsByName = describe({multiArrayFeature("y", shape, MultiArrayDataType::float32)});
    return std::make_shared<SyntheticModel>(
        std::move(description),
        [scale, bias, shape](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray x = inputArray(input, "x");
            MultiArray y = output.makeOutput("y", shape, MultiArrayDataType::float32);
            for (std::size_t i = 0; i < x.count(); ++i) {
                // With scale 2 and bias 1, an x of 3 gives 7. The sum is done in float, the type
                // of the output.
                y.setValue(i, scale * static_cast<float>(x.value(i)) + bias);
            }
        },
        configuration);
}

std::shared_ptr<SyntheticModel> makeAccumulatorModel(MultiArray::Shape shape, ModelConfiguration configuration) {
    ModelDescription description;
    description.inputDescriptionsByName = describe({multiArrayFeature("x", shape, MultiArrayDataType::float32)});
    description.outputDescriptionsByName = describe({multiArrayFeature("total", shape, MultiArrayDataType::float32)});
    description.stateDescriptionsByName = describe({stateFeature("sum", shape, MultiArrayDataType::float32)});
    return std::make_shared<SyntheticModel>(
        std::move(description), [shape](const FeatureProvider& input, ModelState* state, PredictionContext& output) {
            // A prediction made without a state has nowhere to keep the sum, so it is refused
            // before any output is made.
            if (!state) throw MLError(MLError::Kind::stateUnavailable, "the accumulator needs a state");
            const MultiArray x = inputArray(input, "x");
            MultiArray sum = state->multiArray("sum");
            MultiArray total = output.makeOutput("total", shape, MultiArrayDataType::float32);
            for (std::size_t i = 0; i < x.count(); ++i) {
                // Nothing is copied back afterwards, so this write through `sum` is what carries
                // the total to the next step. From a zero state, inputs 1 and then 3 give totals 1
                // and 4.
                sum.setValue(i, sum.value(i) + x.value(i));
                total.setValue(i, sum.value(i));
            }
        },
        configuration);
}

platform::ml::MultiArray spacedArray(const platform::ml::MultiArray::Shape& shape,
                                     platform::ml::MultiArrayDataType type) {
    using platform::ml::MultiArray;
    // For shape {2, 3} the strides {3, 1} become {6, 2}. The last element then lies at 6 + 4 = 10,
    // inside the 2 × 6 = 12 elements allocated.
    MultiArray::Shape strides = MultiArray::contiguousStrides(shape);
    std::int64_t count = 1;
    for (const std::int64_t dimension : shape) count *= dimension;
    for (std::int64_t& stride : strides) stride *= 2;
    // At least one element is allocated, even when a zero dimension makes the count 0. The gaps
    // between the elements belong to the buffer but not to the view.
    return MultiArray({std::max<std::int64_t>(2 * count, 1)}, type).view(0, shape, strides);
}

}  // namespace testsupport
