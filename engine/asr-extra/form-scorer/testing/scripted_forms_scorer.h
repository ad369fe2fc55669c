#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ml/model_description.h"
#include "platform/ml/model_loader.h"
#include "tests/support/synthetic_model.h"

// A stand-in of the multiple-choice form scorer with the real contract:
//   - inputs "context_ids" [1, 224], "option_ids" [1, 32, 96] and "option_mask" [1, 32], int32,
//     recorded on every prediction as received;
//   - outputs "logits" and "probabilities" [1, 32] float32, carrying exactly the 32 values the
//     test scripts (no network computes them).
// `ScorerShape` bends the description so that the contract check can be tested.
// `StagingCompiler` is a model backend that compiles every ".mlpackage": it records the tree it
// was given (entry kinds and file contents), then returns a fixed compiled location.
namespace coravox::formstest {

struct ScorerShape {
    bool extraInput = false;        // a fourth input "extra"
    bool withoutMask = false;       // no "option_mask"
    bool float16Logits = false;     // "logits" declared float16
    std::int64_t contextLength = 224;
};

struct ScorerCall {
    std::vector<std::int32_t> contextIds;
    std::vector<std::int32_t> optionIds;
    std::vector<std::int32_t> optionMask;
};

class ScriptedFormsScorer {
public:
    explicit ScriptedFormsScorer(ScorerShape shape = {});

    // The values the next predictions give; both default to 32 zeros.
    void script(std::vector<float> logits, std::vector<float> probabilities);
    std::shared_ptr<testsupport::SyntheticModel> model() const { return model_; }
    std::vector<ScorerCall> calls() const;

    static platform::ml::ModelDescription description(const ScorerShape& shape);

private:
    struct Shared {
        mutable std::mutex mutex;
        std::vector<float> logits = std::vector<float>(32, 0.0f);
        std::vector<float> probabilities = std::vector<float>(32, 0.0f);
        std::vector<ScorerCall> calls;
    };
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

// What a compiler saw: relative path → "dir", "link" or "file:" followed by the contents.
using PackageTree = std::map<std::string, std::string>;
PackageTree snapshot(const std::filesystem::path& root);

class StagingCompiler : public platform::ml::ModelBackend {
public:
    explicit StagingCompiler(std::filesystem::path compiledLocation, bool fails = false);

    std::string_view name() const override { return "staging-compiler"; }
    bool opensFormat(platform::ml::ModelFormat format) const override {
        return format == platform::ml::ModelFormat::package;
    }
    bool canOpen(const std::filesystem::path&) const override { return false; }
    std::shared_ptr<platform::ml::Model> open(const std::filesystem::path& location,
                                              const platform::ml::ModelConfiguration&) const override;
    bool canCompile(const std::filesystem::path& package) const override;
    std::filesystem::path compile(const std::filesystem::path& package) const override;

    std::vector<std::filesystem::path> compiledPackages() const;
    std::vector<PackageTree> trees() const;
    // The permissions of the folder holding each package, as the compiler found them.
    std::vector<std::filesystem::perms> parentModes() const;

private:
    std::filesystem::path compiledLocation_;
    bool fails_;
    mutable std::mutex mutex_;
    mutable std::vector<std::filesystem::path> packages_;
    mutable std::vector<PackageTree> trees_;
    mutable std::vector<std::filesystem::perms> parentModes_;
};

}  // namespace coravox::formstest
