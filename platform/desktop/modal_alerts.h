#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// An application-modal alert: a message, a longer explanation and its buttons.
struct ModalAlert {
    std::string message;
    std::string informativeText;
    // In order, the first being the default. None: the one default button of the system ("OK").
    std::vector<std::string> buttons;

    bool operator==(const ModalAlert&) const = default;
};

// Shows alerts that the user must answer before the application takes any other input.
class ModalAlerts {
public:
    virtual ~ModalAlerts() = default;
    // Runs the alert on the main thread and returns once it is answered: the index of the chosen
    // button, or none when it was closed without one.
    virtual std::optional<std::size_t> run(const ModalAlert& alert) = 0;
};

}  // namespace platform
