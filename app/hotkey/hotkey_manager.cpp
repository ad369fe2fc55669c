/*
 * Turns the events of one keyboard tap into the owner's callbacks. install() opens the tap;
 * handle() then deals with a disabled tap, Escape and insert-last, and asks nextHeld() whether the
 * hotkey is now down, posting a press or release when that differs from held_. held_ changes at
 * once while the callbacks wait in the main queue, so the state can be ahead of what the owner has
 * heard. Tap events, queued callbacks and the grab retry all check alive_ before they touch the
 * manager.
 */
#include "app/hotkey/hotkey_manager.h"

#include <charconv>
#include <string>
#include <utility>

#include "core/wire/tavrin_error.h"

namespace velmar {

namespace {

using platform::KeyEvent;
using platform::KeyEventField;
using platform::KeyEventType;
namespace Flags = platform::KeyEventFlags;
namespace Keys = platform::KeyCodes;

// Flags outside these four are dropped before a chord is compared, and the comparison is then
// exact: Control+Option+Shift is not kControlOption.
constexpr std::uint64_t kModifierMask = Flags::maskShift | Flags::maskControl | Flags::maskAlternate | Flags::maskCommand;
// Insert-last is Super+Shift+V: Linux programs leave Super to the desktop, while Control+Shift+V
// pastes in terminals and browsers.
constexpr std::uint64_t kShiftSuper = Flags::maskShift | Flags::maskCommand;
constexpr std::uint64_t kControlOption = Flags::maskControl | Flags::maskAlternate;

// Lower-case hexadecimal without leading zeros.
std::string hex(std::uint64_t value) {
    // Sixteen digits hold any 64-bit value at four bits a digit, so to_chars cannot run out of
    // room. It writes no terminator, hence the string built from the range.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return std::string(digits, end);
}

constexpr std::uint64_t kTapEventMask = platform::eventMaskBit(KeyEventType::keyDown) |
                                        platform::eventMaskBit(KeyEventType::keyUp) |
                                        platform::eventMaskBit(KeyEventType::flagsChanged);

// One side of a modifier pair: the key watched, both sides' device bits, the watched side's bit
// and the aggregate flag that stands in when the keyboard reports no device bits.
struct SideModifier {
    std::int64_t keyCode;
    std::uint64_t deviceBits;
    std::uint64_t watchedBit;
    std::uint64_t aggregate;
};

constexpr SideModifier sideModifier(HotkeyChoice choice) {
    switch (choice) {
        case HotkeyChoice::rightOption:
            return {Keys::rightOption, Flags::deviceLeftAlternate | Flags::deviceRightAlternate,
                    Flags::deviceRightAlternate, Flags::maskAlternate};
        case HotkeyChoice::rightCommand:
            return {Keys::rightCommand, Flags::deviceLeftCommand | Flags::deviceRightCommand,
                    Flags::deviceRightCommand, Flags::maskCommand};
        case HotkeyChoice::rightShift:
            return {Keys::rightShift, Flags::deviceLeftShift | Flags::deviceRightShift, Flags::deviceRightShift,
                    Flags::maskShift};
        // Both callers pass only the four side modifiers, so default never stands for fn or
        // controlOptionSpace. This is the one choice that watches the left bit.
        case HotkeyChoice::leftControl:
        default:
            return {Keys::leftControl, Flags::deviceLeftControl | Flags::deviceRightControl, Flags::deviceLeftControl,
                    Flags::maskControl};
    }
}

}  // namespace

HotkeyManager::HotkeyManager(platform::KeyEventSource& keyEvents, platform::MainQueue& mainQueue,
                             const platform::Clock& clock, platform::KeyEventPoster* keyPoster,
                             platform::Scheduler* scheduler)
    : keyEvents_(keyEvents), mainQueue_(mainQueue), clock_(clock), keyPoster_(keyPoster), scheduler_(scheduler) {}

HotkeyManager::~HotkeyManager() {
    // Expires the weak pointers first, so work still queued does nothing. The tap is removed
    // directly, because uninstall() would call onCancel on an owner that may be going away itself.
    alive_.reset();
    insertLastRetry_.cancel();
    if (tap_) tap_->remove();
}

void HotkeyManager::install(HotkeyChoice choice) {
    // Installing over a held hotkey cancels that hold at once. The old tap is gone even when the
    // new one cannot be created, so after the throw nothing is installed.
    uninstall();
    choice_ = choice;
    auto tap = keyEvents_.createTap(kTapEventMask, [this, alive = std::weak_ptr<bool>(alive_)](const KeyEvent& event) {
        if (!alive.expired()) handle(event);
    });
    if (!tap) throw TavrinError::message("Globální klávesa není dostupná. Povolte Přístupnost a čtení klávesnice.");
    // Has to be stored before takeInsertLastKey(), which grabs the key through tap_.
    tap_ = std::move(tap);
    tap_->enable();
    if (onInsertLast) takeInsertLastKey();
}

void HotkeyManager::takeInsertLastKey() {
    // A timer or a press of the key can lead here; dropping the pending retry keeps at most one
    // waiting.
    insertLastRetry_.cancel();
    const platform::KeyGrabResult result = tap_->grabKey(Keys::v, kShiftSuper);
    setInsertLastHeldElsewhere(result == platform::KeyGrabResult::heldElsewhere);
    if (result == platform::KeyGrabResult::taken) {
        // The good news is logged only if the failure was, so an ordinary first grab stays silent.
        if (std::exchange(reportedInsertLastKey_, false)) {
            log_.log(platform::LogLevel::notice, "Super+Shift+V is free again: insert-last has its key");
        }
        return;
    }
    if (insertLastHeldElsewhere_ && scheduler_) {
        // The other program may let it go at any time; its release tells us nothing.
        insertLastRetry_ = scheduler_->schedule(insertLastRetryInterval, [this, alive = std::weak_ptr<bool>(alive_)] {
            // uninstall() clears both the tap and the mark, so a retry that still runs afterwards
            // grabs nothing.
            if (!alive.expired() && tap_ && insertLastHeldElsewhere_) takeInsertLastKey();
        });
    }
    // Retrying every 3 seconds would otherwise log about 20 lines a minute. One mark covers both
    // messages, so a change of cause before the key is ours is not logged.
    if (std::exchange(reportedInsertLastKey_, true)) return;
    if (insertLastHeldElsewhere_) {
        log_.log(platform::LogLevel::notice, "Super+Shift+V is held by another program: insert-last is left to it");
    } else {
        log_.log(platform::LogLevel::notice, "Super+Shift+V cannot be taken from the other programs; they see it too");
    }
}

void HotkeyManager::setInsertLastHeldElsewhere(bool held) {
    // Repeated retries with the same result do not notify the owner again.
    if (insertLastHeldElsewhere_ == held) return;
    insertLastHeldElsewhere_ = held;
    post(&HotkeyManager::onInsertLastKeyChanged);
}

// Callbacks queued earlier still run after this, because alive_ ends only with the manager, not
// with the tap.
void HotkeyManager::uninstall() {
    insertLastRetry_.cancel();
    setInsertLastHeldElsewhere(false);
    if (held_) {
        // Cleared before the call, so an onCancel that itself calls uninstall() does not cancel a
        // second time.
        held_ = false;
        if (onCancel) onCancel();
    }
    if (tap_) {
        tap_->remove();
        tap_.reset();
    }
}

template <class... Args>
void HotkeyManager::post(std::function<void(Args...)> HotkeyManager::*callback, Args... args) {
    // The field is read when the work runs: the owner may have changed it meanwhile.
    mainQueue_.post([this, alive = std::weak_ptr<bool>(alive_), callback, args...] {
        // Has to come before the field is read, since that already goes through the manager. A
        // callback left unset is simply skipped.
        if (alive.expired()) return;
        if (const auto& call = this->*callback) call(args...);
    });
}

void HotkeyManager::handle(const KeyEvent& event) {
    const KeyEventType type = event.type;
    if (type == KeyEventType::tapDisabledByTimeout || type == KeyEventType::tapDisabledByUserInput) {
        // The release may pass unseen while the tap is off, so the hold is given up as a cancel
        // instead of staying down for good.
        held_ = false;
        post(&HotkeyManager::onCancel);
        if (tap_) tap_->enable();
        return;
    }
    const std::int64_t keyCode = event.integerValueField(KeyEventField::keyboardEventKeycode);
    if (type == KeyEventType::keyDown) {
        // Leaves held_ alone: after Escape during a hold, letting the hotkey go still posts
        // onRelease.
        if (keyCode == Keys::escape) {
            post(&HotkeyManager::onCancel);
            return;
        }
        // Repeats of a held key count as nothing new: a letter already down before the hotkey does
        // not make a combination, and a held V gives one insert-last.
        if (event.integerValueField(KeyEventField::keyboardEventAutorepeat) != 0) return;
        // Comes before the checks below, so the Space of Control+Option+Space posts onKeystroke
        // first and onPress after it.
        post(&HotkeyManager::onKeystroke);
    }
    const std::uint64_t flags = event.flags;
    if (type == KeyEventType::keyDown && keyCode == Keys::v && (flags & kModifierMask) == kShiftSuper) {
        // A key another program holds is that program's; this press may be the first since it let
        // go, and the next one is ours then.
        if (!insertLastHeldElsewhere_) {
            post(&HotkeyManager::onInsertLast);
        } else if (tap_) {
            takeInsertLastKey();
        }
        // Leaving here keeps this V from counting as a combination, even when right Shift or right
        // Super is the held hotkey.
        return;
    }
    const bool down = nextHeld(event, keyCode, flags);
    if (type == KeyEventType::flagsChanged) {
        log_.debug("flagsChanged keycode=%lld flags=0x%s held=%{bool}d down=%{bool}d", keyCode,
                   hex(flags), held_, down);
    }
    // Any other key going down while the hotkey stays held makes a combination of it.
    if (held_ && down && !otherKeyWhileHeld_ && isOtherKey(type, keyCode)) {
        otherKeyWhileHeld_ = true;
        post(&HotkeyManager::onCombination);
    }
    if (down == held_) return;
    held_ = down;
    otherKeyWhileHeld_ = false;
    holdMasked_ = false;
    // Taken now and carried with the callback, so waiting in the queue does not distort a hold:
    // down at 10.0 and up at 10.3 stays 0.3 seconds.
    const double time = clock_.uptime();
    post(down ? &HotkeyManager::onPress : &HotkeyManager::onRelease, time);
}

bool HotkeyManager::isOtherKey(KeyEventType type, std::int64_t keyCode) const {
    if (type == KeyEventType::keyDown) return true;
    if (type != KeyEventType::flagsChanged) return false;
    switch (choice_) {
        case HotkeyChoice::rightOption:
        case HotkeyChoice::rightCommand:
        case HotkeyChoice::rightShift:
        case HotkeyChoice::leftControl:
            // The other key of the pair does count: left Alt pressed while right Alt is held makes
            // a combination.
            return keyCode != sideModifier(choice_).keyCode;
        case HotkeyChoice::fn:
        case HotkeyChoice::controlOptionSpace:
            // A modifier changing while the Fn flag (or Control+Option) stays held.
            return true;
    }
    return true;
}

bool HotkeyManager::maskHeldModifier() {
    // held_ may already be false when the owner handles onPress, if the release came in meanwhile;
    // nothing is sent then.
    if (!keyPoster_ || !held_ || !isModifierOnly(choice_) || otherKeyWhileHeld_ || holdMasked_) return false;
    // Once per hold, sent or not: a key that cannot be sent now will not be sent later either.
    holdMasked_ = true;
    if (!keyPoster_->postMaskingKey()) {
        log_.log(platform::LogLevel::notice, "the masking key could not be sent");
        return false;
    }
    return true;
}

// Events that do not concern the choice return held_, which handle() takes as no change.
bool HotkeyManager::nextHeld(const KeyEvent& event, std::int64_t keyCode, std::uint64_t flags) const {
    const std::uint64_t modifiers = flags & kModifierMask;
    switch (choice_) {
        case HotkeyChoice::fn:
            // Fn is read from its flag alone, with no key code compared.
            if (event.type == KeyEventType::flagsChanged) return (flags & Flags::maskSecondaryFn) != 0;
            return held_;
        case HotkeyChoice::controlOptionSpace:
            switch (event.type) {
                case KeyEventType::keyDown: return held_ || (keyCode == Keys::space && modifiers == kControlOption);
                case KeyEventType::keyUp: return keyCode == Keys::space ? false : held_;
                // Letting go of Control or Option, or adding Shift, ends the hold though Space is
                // still down. Restoring the chord does not resume it, as the repeats of Space are
                // dropped; Space has to be pressed anew.
                case KeyEventType::flagsChanged: return modifiers == kControlOption ? held_ : false;
                default: return held_;
            }
        case HotkeyChoice::rightOption:
        case HotkeyChoice::rightCommand:
        case HotkeyChoice::rightShift:
        case HotkeyChoice::leftControl: {
            const SideModifier side = sideModifier(choice_);
            if (event.type != KeyEventType::flagsChanged || keyCode != side.keyCode) return held_;
            // With right Alt released while left Alt stays down, the aggregate flag is still set,
            // but the left bit is there and the right one is not, so the hotkey reads as up.
            if ((flags & side.deviceBits) != 0) return (flags & side.watchedBit) != 0;
            return (flags & side.aggregate) != 0;
        }
    }
    return held_;
}

}  // namespace velmar
