/*
 * Keeps a process-wide list of model backends behind one mutex and answers format, load and
 * compile requests by asking them, newest first. A registration object adds its backend on
 * construction and takes it out on release. Queries walk a copy of the list, so backends are
 * called with the mutex free. A path that no backend accepts ends in an MLError whose kind depends
 * on whether it exists on disk.
 */
#include "platform/ml/model_loader.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/ml/ml_error.h"

namespace platform::ml {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<ModelBackend>> backends;  // newest last
};

// Built on first call, with thread-safe initialization, so a registration made during static
// initialization elsewhere still finds it constructed.
Registry& registry() {
    static Registry instance;
    return instance;
}

// The copied shared_ptrs keep a backend alive for the caller even if its registration is released
// on another thread meanwhile.
std::vector<std::shared_ptr<ModelBackend>> backendsNewestFirst() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return {r.backends.rbegin(), r.backends.rend()};
}

bool existsOnDisk(const std::filesystem::path& location) {
    std::error_code error;
    // The error_code overload does not throw filesystem_error, so callers still reach their own
    // MLError.
    return std::filesystem::exists(location, error);
}

std::string quoted(const std::filesystem::path& location) { return "\"" + location.string() + "\""; }

}  // namespace

std::optional<ModelFormat> modelFormatOf(const std::filesystem::path& name) {
    std::filesystem::path file = name;
    if (!file.has_filename() && file.has_parent_path()) file = file.parent_path();  // "X.mlmodelc/"
    const std::filesystem::path extension = file.extension();
    if (extension == ".mlmodelc") return ModelFormat::compiledBundle;
    if (extension == ".mlpackage") return ModelFormat::package;
    return std::nullopt;
}

bool canOpenFormat(ModelFormat format) {
    const auto backends = backendsNewestFirst();
    return std::any_of(backends.begin(), backends.end(),
                       [format](const auto& backend) { return backend->opensFormat(format); });
}

// Reached when a backend accepts a package in canCompile without overriding compile; the two go
// together.
std::filesystem::path ModelBackend::compile(const std::filesystem::path& package) const {
    throw MLError(MLError::Kind::unsupportedModel,
                  "the backend " + std::string(name()) + " cannot compile " + quoted(package));
}

ModelBackendRegistration::ModelBackendRegistration(std::shared_ptr<ModelBackend> backend)
    : backend_(std::move(backend)) {
    // A null backend gives an empty registration, equal to a default-constructed one.
    if (!backend_) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.backends.push_back(backend_);
}

ModelBackendRegistration::~ModelBackendRegistration() { release(); }

ModelBackendRegistration::ModelBackendRegistration(ModelBackendRegistration&& other) noexcept
    : backend_(std::move(other.backend_)) {}

ModelBackendRegistration& ModelBackendRegistration::operator=(ModelBackendRegistration&& other) noexcept {
    if (this != &other) {
        // Without this, the old backend would stay in the registry with nothing left to remove it.
        release();
        backend_ = std::move(other.backend_);
    }
    return *this;
}

void ModelBackendRegistration::release() {
    if (!backend_) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Matches by pointer. A backend registered twice has two entries, and one release erases one
    // of them.
    auto it = std::find(r.backends.begin(), r.backends.end(), backend_);
    if (it != r.backends.end()) r.backends.erase(it);
    backend_.reset();
}

ModelBackendRegistration registerModelBackend(std::shared_ptr<ModelBackend> backend) {
    return ModelBackendRegistration(std::move(backend));
}

std::shared_ptr<Model> loadModel(const std::filesystem::path& location, const ModelConfiguration& configuration) {
    for (const auto& backend : backendsNewestFirst()) {
        // The first backend to accept decides: an exception from its open reaches the caller, and
        // older backends are not tried.
        if (backend->canOpen(location)) return backend->open(location, configuration);
    }
    if (!existsOnDisk(location)) {
        throw MLError(MLError::Kind::modelNotFound, "No model at " + quoted(location) + ".");
    }
    throw MLError(MLError::Kind::unsupportedModel,
                  "Cannot load the model at " + quoted(location) +
                      ": compiled Core ML models cannot run on Linux, and no model backend on this system "
                      "opens this bundle.");
}

std::filesystem::path compileModel(const std::filesystem::path& package) {
    for (const auto& backend : backendsNewestFirst()) {
        if (backend->canCompile(package)) return backend->compile(package);
    }
    if (!existsOnDisk(package)) {
        throw MLError(MLError::Kind::modelNotFound, "No model package at " + quoted(package) + ".");
    }
    throw MLError(MLError::Kind::unsupportedModel,
                  "Cannot compile the model package at " + quoted(package) +
                      ": compiling Core ML model packages is not available on Linux.");
}

}  // namespace platform::ml
