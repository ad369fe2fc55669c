#pragma once

#include <cstdint>
#include <exception>
#include <memory>

namespace velmar {

class AccountController;

// Tells a pass that started in one account session whether that session is still the current
// one (AccountController::sessionFence). Every sign-in, sign-out and change of account begins a
// new session; a renewal of its tokens does not, so a pass that outlives a renewal goes on.
// Copyable; confined to the main thread.
class SessionFence {
public:
    // Never holds.
    SessionFence() = default;
    // False once another session began, or when the controller has gone.
    bool holds() const {
        const std::shared_ptr<const std::uint64_t> generation = generation_.lock();
        return generation && *generation == taken_;
    }
    // Throws SessionEnded unless it holds: before a pass writes what belongs to its session.
    void check() const;

private:
    friend class AccountController;
    SessionFence(std::weak_ptr<const std::uint64_t> generation, std::uint64_t taken)
        : generation_(std::move(generation)), taken_(taken) {}

    std::weak_ptr<const std::uint64_t> generation_;
    std::uint64_t taken_ = 0;
};

// What SessionFence::check throws. A pass that meets it ends quietly: it is no failure of the
// session that is current now.
struct SessionEnded : std::exception {
    const char* what() const noexcept override { return "the account session has ended"; }
};

inline void SessionFence::check() const {
    if (!holds()) throw SessionEnded();
}

}  // namespace velmar
