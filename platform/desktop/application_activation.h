#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace platform {

// Keeps an observation alive; destroying it (or calling end()) ends the observation, after which
// the callback is never called again. Move-only.
class ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::function<void()> end) : end_(std::move(end)) {}
    ~ObservationToken() { end(); }
    ObservationToken(ObservationToken&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    ObservationToken& operator=(ObservationToken&& other) noexcept {
        if (this != &other) {
            end();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;

    void end() {
        if (auto end = std::exchange(end_, nullptr)) end();
    }

private:
    std::function<void()> end_;
};

// Tells when the application becomes the active one (the user switched to it).
class ApplicationActivation {
public:
    virtual ~ApplicationActivation() = default;

    // `onActive` runs on the main thread each time the application becomes active, for as long
    // as the returned token lives.
    [[nodiscard]] virtual ObservationToken observe(std::function<void()> onActive) = 0;
    // Brings the application's own windows to the front and gives it the focus, whichever
    // application is active now.
    virtual void activateIgnoringOtherApps() = 0;
};

}  // namespace platform
