/*
 * Supplies the scorer and the compiler that the form-scorer tests run against. ScriptedFormsScorer
 * builds a synthetic model whose prediction function records its inputs and answers with the
 * scripted values; script(), calls() and that function meet in one Shared block guarded by its
 * mutex. StagingCompiler takes a snapshot of each package it is asked to compile and keeps it for
 * later, because the caller may delete the package as soon as compile() returns.
 */
#include "engine/asr-extra/form-scorer/testing/scripted_forms_scorer.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/ml/ml_error.h"

namespace coravox::formstest {

namespace fs = std::filesystem;
using platform::ml::MultiArrayDataType;

// Builds the declared contract from the shape, so a changed shape yields a model whose description
// differs in just that input, type or length.
platform::ml::ModelDescription ScriptedFormsScorer::description(const ScorerShape& shape) {
    platform::ml::ModelDescription description;
    auto add = [](platform::ml::FeatureDescriptions& to, platform::ml::FeatureDescription feature) {
        // The name is copied out first, since the feature that holds it is moved in the same call.
        std::string key = feature.name;
        to.emplace(std::move(key), std::move(feature));
    };
    auto& inputs = description.inputDescriptionsByName;
    add(inputs, platform::ml::multiArrayFeature("context_ids", {1, shape.contextLength}, MultiArrayDataType::int32));
    add(inputs, platform::ml::multiArrayFeature("option_ids", {1, 32, 96}, MultiArrayDataType::int32));
    if (!shape.withoutMask) {
        add(inputs, platform::ml::multiArrayFeature("option_mask", {1, 32}, MultiArrayDataType::int32));
    }
    if (shape.extraInput) add(inputs, platform::ml::multiArrayFeature("extra", {1}, MultiArrayDataType::int32));
    auto& outputs = description.outputDescriptionsByName;
    add(outputs, platform::ml::multiArrayFeature(
                     "logits", {1, 32}, shape.float16Logits ? MultiArrayDataType::float16 : MultiArrayDataType::float32));
    add(outputs, platform::ml::multiArrayFeature("probabilities", {1, 32}, MultiArrayDataType::float32));
    return description;
}

// The prediction function holds the Shared block and not this object, so the model stays usable
// after the scorer is gone, and no ownership cycle arises because Shared does not refer to the
// model.
ScriptedFormsScorer::ScriptedFormsScorer(ScorerShape shape) : shared_(std::make_shared<Shared>()) {
    const bool float16 = shape.float16Logits;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description(shape), [shared = shared_, float16](const platform::ml::FeatureProvider& input,
                                                        platform::ml::ModelState*, platform::ml::PredictionContext& out) {
            ScorerCall call;
            for (auto [name, into] : {std::pair{"context_ids", &call.contextIds}, std::pair{"option_ids", &call.optionIds},
                                      std::pair{"option_mask", &call.optionMask}}) {
                // An input that was not supplied leaves its vector empty, so a test can tell it
                // from one filled with zeros.
                if (!input.featureValue(name)) continue;
                const platform::ml::MultiArray array = testsupport::inputArray(input, name);
                for (std::size_t i = 0; i < array.count(); ++i) into->push_back(static_cast<std::int32_t>(array.value(i)));
            }
            // One lock covers the record and both outputs, so a prediction cannot mix the logits
            // of one script with the probabilities of another.
            const std::lock_guard lock(shared->mutex);
            shared->calls.push_back(std::move(call));
            // The output type follows the same flag as the description, so the declared and the
            // delivered type agree.
            platform::ml::MultiArray logits =
                out.makeOutput("logits", {1, 32}, float16 ? MultiArrayDataType::float16 : MultiArrayDataType::float32);
            platform::ml::MultiArray probabilities = out.makeOutput("probabilities", {1, 32}, MultiArrayDataType::float32);
            for (std::size_t i = 0; i < 32; ++i) {
                logits.setValue(i, shared->logits[i]);
                probabilities.setValue(i, shared->probabilities[i]);
            }
        });
}

void ScriptedFormsScorer::script(std::vector<float> logits, std::vector<float> probabilities) {
    // The prediction loop reads indices 0 to 31 without a check, so another length is refused
    // before anything is replaced.
    if (logits.size() != 32 || probabilities.size() != 32) throw std::invalid_argument("a script holds 32 values each");
    const std::lock_guard lock(shared_->mutex);
    shared_->logits = std::move(logits);
    shared_->probabilities = std::move(probabilities);
}

std::vector<ScorerCall> ScriptedFormsScorer::calls() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->calls;
}

PackageTree snapshot(const fs::path& root) {
    PackageTree tree;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        // Links are tested first because is_directory() follows them. The iterator does not enter
        // linked folders by default, so a cycle cannot keep it running.
        if (it->is_symlink()) {
            tree[relative] = "link";
        } else if (it->is_directory()) {
            tree[relative] = "dir";
        } else {
            std::ifstream file(it->path(), std::ios::binary);
            tree[relative] = "file:" + std::string(std::istreambuf_iterator<char>(file), {});
        }
    }
    return tree;
}

StagingCompiler::StagingCompiler(fs::path compiledLocation, bool fails)
    : compiledLocation_(std::move(compiledLocation)), fails_(fails) {}

// This backend only compiles. canOpen() answers false, and the compiled location has to be opened
// by another registered backend.
std::shared_ptr<platform::ml::Model> StagingCompiler::open(const fs::path& location,
                                                           const platform::ml::ModelConfiguration&) const {
    throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, "cannot open " + location.string());
}

bool StagingCompiler::canCompile(const fs::path& package) const { return package.extension() == ".mlpackage"; }

fs::path StagingCompiler::compile(const fs::path& package) const {
    // The tree is read before the lock is taken, so file access does not hold up the accessors.
    PackageTree tree = snapshot(package);
    {
        // The three lists grow together under one lock, so the same index means the same compile
        // in each. This happens before the failure below, so a failing compile is recorded too.
        const std::lock_guard lock(mutex_);
        packages_.push_back(package);
        trees_.push_back(std::move(tree));
        parentModes_.push_back(fs::status(package.parent_path()).permissions());
    }
    if (fails_) throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, "the compiler failed");
    return compiledLocation_;
}

// Returns a copy made under the lock, so the result stays valid while further compiles are
// recorded.
std::vector<fs::path> StagingCompiler::compiledPackages() const {
    const std::lock_guard lock(mutex_);
    return packages_;
}

std::vector<PackageTree> StagingCompiler::trees() const {
    const std::lock_guard lock(mutex_);
    return trees_;
}

std::vector<fs::perms> StagingCompiler::parentModes() const {
    const std::lock_guard lock(mutex_);
    return parentModes_;
}

}  // namespace coravox::formstest
