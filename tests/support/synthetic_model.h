#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"
#include "platform/ml/model_description.h"
#include "platform/ml/model_loader.h"

namespace testsupport {

// A model whose prediction is a C++ function, for tests of the code that runs
// models. The function gets the checked input, the state (null without one)
// and the context to put its outputs into; it may run on several threads at
// once, like any model.
class SyntheticModel : public platform::ml::Model {
public:
    using Evaluate = std::function<void(const platform::ml::FeatureProvider& input, platform::ml::ModelState* state,
                                        platform::ml::PredictionContext& output)>;

    SyntheticModel(platform::ml::ModelDescription description, Evaluate evaluate,
                   platform::ml::ModelConfiguration configuration = {});

    // Makes the buffers of new states, for state layouts other than the contiguous one.
    using StateBufferFactory =
        std::function<platform::ml::MultiArray(std::string_view name, const platform::ml::MultiArrayConstraint&)>;

    // Predictions that reached the function.
    std::size_t predictionCount() const { return predictions_.load(); }
    // Set before the first makeState().
    void setStateBufferFactory(StateBufferFactory factory) { stateBuffers_ = std::move(factory); }

protected:
    void evaluate(const platform::ml::FeatureProvider& input, platform::ml::ModelState* state,
                  platform::ml::PredictionContext& output) const override;
    platform::ml::MultiArray makeStateBuffer(std::string_view name,
                                             const platform::ml::MultiArrayConstraint& constraint) const override;

private:
    Evaluate evaluate_;
    StateBufferFactory stateBuffers_;
    mutable std::atomic<std::size_t> predictions_{0};
};

// A whole compiled bundle on disk at `bundle`: "coremldata.bin" holding `data`, its program text
// "model.mil" and "weights/weight.bin".
void writeCompiledBundle(const std::filesystem::path& bundle, std::string_view data);

// The multi-array input `name`; the model's input check has already made sure
// that a declared input is there.
platform::ml::MultiArray inputArray(const platform::ml::FeatureProvider& input, std::string_view name);

// A description with these inputs and outputs and nothing else.
platform::ml::ModelDescription describedModel(std::vector<platform::ml::FeatureDescription> inputs,
                                              std::vector<platform::ml::FeatureDescription> outputs);

// Serves synthetic models to platform::ml::loadModel and compileModel while it
// lives, keyed by location and function name (nothing needs to exist on disk). A
// load asks for exactly the function its configuration names: an entry added
// without one serves only loads without one.
class SyntheticModelRegistry {
public:
    using Factory =
        std::function<std::shared_ptr<platform::ml::Model>(const platform::ml::ModelConfiguration& configuration)>;

    SyntheticModelRegistry();
    ~SyntheticModelRegistry();
    SyntheticModelRegistry(const SyntheticModelRegistry&) = delete;
    SyntheticModelRegistry& operator=(const SyntheticModelRegistry&) = delete;

    // loadModel(location, configuration) returns factory(configuration).
    void add(const std::filesystem::path& location, Factory factory);
    // The same for loads whose configuration names `functionName`.
    void addFunction(const std::filesystem::path& location, std::string_view functionName, Factory factory);
    // A new SyntheticModel with the loader's configuration on every load.
    void add(const std::filesystem::path& location, platform::ml::ModelDescription description,
             SyntheticModel::Evaluate evaluate);
    // compileModel(package) returns `compiledLocation`.
    void addPackage(const std::filesystem::path& package, const std::filesystem::path& compiledLocation);

    std::size_t loadCount(const std::filesystem::path& location,
                          const std::optional<std::string>& functionName = std::nullopt) const;
    std::optional<platform::ml::ModelConfiguration> lastConfiguration(
        const std::filesystem::path& location, const std::optional<std::string>& functionName = std::nullopt) const;
    std::size_t compileCount(const std::filesystem::path& package) const;

    // Makes `folder/name` look like a compiled bundle on disk (a folder with a "coremldata.bin",
    // a "model.mil" and "weights/weight.bin"), for code that checks files before it loads.
    static std::filesystem::path writeBundle(const std::filesystem::path& folder, std::string_view name);

private:
    class Backend;
    std::shared_ptr<Backend> backend_;
    platform::ml::ModelBackendRegistration registration_;
};

// A zero-filled array of `shape` whose every stride is twice the contiguous one: the strided
// output a model may hand back, for tests of the copy paths.
platform::ml::MultiArray spacedArray(const platform::ml::MultiArray::Shape& shape, platform::ml::MultiArrayDataType type);

// y = scale × x + bias, element by element: input "x" and output "y", float32
// of `shape`.
std::shared_ptr<SyntheticModel> makeAffineModel(float scale, float bias, platform::ml::MultiArray::Shape shape,
                                                platform::ml::ModelConfiguration configuration = {});

// A stateful model: state "sum" (float32 of `shape`) accumulates input "x";
// output "total" is the sum after the step.
std::shared_ptr<SyntheticModel> makeAccumulatorModel(platform::ml::MultiArray::Shape shape,
                                                     platform::ml::ModelConfiguration configuration = {});

}  // namespace testsupport
