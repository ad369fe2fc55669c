#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmar {

// A language model that corrects a text. Called from the incremental corrector's background
// tasks and its finish, so implementations must be safe to call from any thread at once.
class CorrectingModel {
public:
    virtual ~CorrectingModel() = default;
    // The corrected text, or none when the model gave no usable answer. `timeout` in seconds.
    // Failures are thrown; a stop request ends the call with platform::CancellationError.
    virtual std::optional<std::string> correct(std::string_view text, std::string_view instructions,
                                               double timeout, std::stop_token stop) const = 0;
};

}  // namespace velmar
