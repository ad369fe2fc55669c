#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace platform::ml {

// The kinds of model file the engine's families ship.
enum class ModelFormat {
    compiledBundle,  // a ".mlmodelc" folder
    package,         // a ".mlpackage", compiled before it opens
};

// The format a model file name stands for, by its extension; none for other files
// (vocabularies, configurations).
std::optional<ModelFormat> modelFormatOf(const std::filesystem::path& name);

// Something that can open model bundles of some kind.
class ModelBackend {
public:
    virtual ~ModelBackend() = default;
    virtual std::string_view name() const = 0;
    // Whether this backend opens models of `format` at all: asked before anything is
    // downloaded, so that a family nothing here can run is refused at once.
    virtual bool opensFormat(ModelFormat format) const = 0;
    // True when this backend opens the bundle at `location` (which need not
    // exist on disk: a backend may serve models it holds itself).
    virtual bool canOpen(const std::filesystem::path& location) const = 0;
    virtual std::shared_ptr<Model> open(const std::filesystem::path& location,
                                        const ModelConfiguration& configuration) const = 0;
    // Model packages that this backend compiles into an openable bundle.
    virtual bool canCompile(const std::filesystem::path& /*package*/) const { return false; }
    virtual std::filesystem::path compile(const std::filesystem::path& package) const;
};

// Keeps a backend registered for its lifetime.
class ModelBackendRegistration {
public:
    ModelBackendRegistration() = default;
    explicit ModelBackendRegistration(std::shared_ptr<ModelBackend> backend);
    ~ModelBackendRegistration();
    ModelBackendRegistration(ModelBackendRegistration&& other) noexcept;
    ModelBackendRegistration& operator=(ModelBackendRegistration&& other) noexcept;
    ModelBackendRegistration(const ModelBackendRegistration&) = delete;
    ModelBackendRegistration& operator=(const ModelBackendRegistration&) = delete;

private:
    void release();
    std::shared_ptr<ModelBackend> backend_;
};

// Adds a backend to the process-wide registry; the most recently registered
// backend is asked first.
[[nodiscard]] ModelBackendRegistration registerModelBackend(std::shared_ptr<ModelBackend> backend);

// Whether any registered backend opens models of `format`. This system registers none of
// its own: without one, no compiled Core ML bundle can run. Safe from any thread.
bool canOpenFormat(ModelFormat format);

// Opens a compiled model bundle (a ".mlmodelc" folder) with the first backend
// that accepts it. This system has no backend that runs compiled Core ML
// bundles: such a bundle fails with MLError(unsupportedModel), a location that
// does not exist with MLError(modelNotFound). Safe from any thread.
std::shared_ptr<Model> loadModel(const std::filesystem::path& location, const ModelConfiguration& configuration);

// Compiles a model package (".mlpackage") into a bundle that loadModel opens,
// returning the bundle's location; the same failures as loadModel.
std::filesystem::path compileModel(const std::filesystem::path& package);

}  // namespace platform::ml
