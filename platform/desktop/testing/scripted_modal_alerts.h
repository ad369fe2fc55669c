#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "platform/desktop/modal_alerts.h"

namespace platform {

// Alerts answered from a script: each run takes the next answer (none when the script is used
// up, as if closed), and every alert shown is kept for checks.
class ScriptedModalAlerts final : public ModalAlerts {
public:
    std::deque<std::optional<std::size_t>> answers;
    std::vector<ModalAlert> shown;

    std::optional<std::size_t> run(const ModalAlert& alert) override {
        shown.push_back(alert);
        if (answers.empty()) return std::nullopt;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace platform
