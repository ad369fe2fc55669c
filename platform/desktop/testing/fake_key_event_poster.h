#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/concurrency/clock.h"
#include "platform/desktop/key_event_poster.h"

namespace platform {

// Synthetic keys in memory: paste keystroke creation can be made to fail, every delivery (paste
// keystrokes, masking keys, Escapes) is recorded with the process and the uptime, delivery can be
// refused, and a hook runs for each delivered keystroke (where a test makes its fake field change
// as a real paste would).
class FakeKeyEventPoster final : public KeyEventPoster {
public:
    struct Post {
        std::int32_t pid = 0;
        double uptime = 0;
        bool operator==(const Post&) const = default;
    };

    explicit FakeKeyEventPoster(const Clock& clock) : clock_(clock) {}

    bool creationFails = false;
    // postToPid answers false and sends nothing.
    bool refusesPost = false;
    std::function<void(std::int32_t pid)> onPost;
    // What modifiersHeld() answers; asked each time, so a test can let go of the keys meanwhile.
    std::function<bool()> heldModifiers;

    std::unique_ptr<PasteKeystroke> makePasteEvents(PasteShortcut shortcut) override {
        if (creationFails) {
            return nullptr;
        }
        ++created_;
        shortcuts_.push_back(shortcut);
        return std::make_unique<Keystroke>();
    }
    bool postToPid(const PasteKeystroke& keystroke, std::int32_t pid) override {
        if (refusesPost || dynamic_cast<const Keystroke*>(&keystroke) == nullptr) {
            return false;
        }
        posts_.push_back({pid, clock_.uptime()});
        if (onPost) {
            onPost(pid);
        }
        return true;
    }
    bool modifiersHeld() override { return heldModifiers && heldModifiers(); }

    bool postMaskingKey() override {
        if (refusesPost) {
            return false;
        }
        maskingKeys_.push_back(clock_.uptime());
        return true;
    }
    bool postEscape(std::int32_t pid) override {
        if (refusesPost) {
            return false;
        }
        escapes_.push_back({pid, clock_.uptime()});
        if (onEscape) {
            onEscape(pid);
        }
        return true;
    }
    // Runs for each Escape sent (where a test closes its fake menu).
    std::function<void(std::int32_t pid)> onEscape;

    int createdCount() const { return created_; }
    // The shortcut of each keystroke made, in order.
    const std::vector<PasteShortcut>& shortcuts() const { return shortcuts_; }
    const std::vector<Post>& posts() const { return posts_; }
    // The uptimes of the masking keys sent, and the Escapes with their processes.
    const std::vector<double>& maskingKeys() const { return maskingKeys_; }
    const std::vector<Post>& escapes() const { return escapes_; }

private:
    class Keystroke final : public PasteKeystroke {};

    const Clock& clock_;
    int created_ = 0;
    std::vector<PasteShortcut> shortcuts_;
    std::vector<Post> posts_;
    std::vector<double> maskingKeys_;
    std::vector<Post> escapes_;
};

}  // namespace platform
