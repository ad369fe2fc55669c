#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace benchsupport {

// A network whose inference costs nothing: it has the description of `like` and hands back the
// same arrays of the declared output shapes on every prediction, zeros but for what `fill` writes
// into them once. A benchmark over such networks measures the engine's own work.
inline std::shared_ptr<testsupport::SyntheticModel> freeCopyOf(
    const platform::ml::Model& like,
    const std::function<void(const std::string& name, platform::ml::MultiArray& array)>& fill = {}) {
    const auto& description = like.modelDescription();
    auto outputs = std::make_shared<std::vector<std::pair<std::string, platform::ml::MultiArray>>>();
    for (const auto& [name, output] : description.outputDescriptionsByName) {
        platform::ml::MultiArray array(output.multiArrayConstraint->shape, output.multiArrayConstraint->dataType);
        if (fill) fill(name, array);
        outputs->emplace_back(name, std::move(array));
    }
    return std::make_shared<testsupport::SyntheticModel>(
        description, [outputs](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                               platform::ml::PredictionContext& out) {
            for (const auto& [name, array] : *outputs) out.setOutput(name, array);
        });
}

}  // namespace benchsupport
