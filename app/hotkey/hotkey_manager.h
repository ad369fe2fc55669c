#pragma once

#include <functional>
#include <memory>

#include "app/hotkey/hotkey_choice.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/scheduler.h"
#include "platform/desktop/key_event_poster.h"
#include "platform/desktop/key_event_source.h"
#include "platform/log/logger.h"

namespace velmar {

// What the dictation controller needs of the hotkey: install for a choice, and uninstall.
class HotkeyManaging {
public:
    virtual ~HotkeyManaging() = default;
    // Throws TavrinError when the keyboard cannot be watched.
    virtual void install(HotkeyChoice choice) = 0;
    virtual void uninstall() = 0;
};

// Watches the session's keyboard through a listening tap and turns its events into the hotkey's
// callbacks. While installed with an insert-last callback it also takes Super+Shift+V from the
// other programs, so that none of them types a V for it; the dictation keys stay listen-only. Confined to the main thread; every callback runs there, queued on the main
// queue after the event that caused it, except the cancel that uninstall() reports at once.
// No tap outlives the manager: destroying it removes the tap without calling anything.
class HotkeyManager final : public HotkeyManaging {
public:
    // The times given to onPress and onRelease are `clock`'s uptime. `keyPoster` sends the masking
    // key; without one nothing is masked. `scheduler` (its callbacks on the main thread) tries again
    // for an insert-last key another program holds; without one only a press of it does.
    HotkeyManager(platform::KeyEventSource& keyEvents, platform::MainQueue& mainQueue, const platform::Clock& clock,
                  platform::KeyEventPoster* keyPoster = nullptr, platform::Scheduler* scheduler = nullptr);
    ~HotkeyManager() override;
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Set by the owner. onToggle is kept for the owner but never called from here.
    std::function<void(double time)> onPress;
    std::function<void(double time)> onRelease;
    std::function<void(double time)> onToggle;
    // Super+Shift+V went down. Set before install(): the key is taken only for a callback.
    std::function<void()> onInsertLast;
    std::function<void()> onCancel;
    std::function<void()> onKeystroke;
    // Another key went down while the hotkey was held: the hold is part of a chord (AltGr with a
    // letter types a character). Once per hold, after the press it belongs to.
    std::function<void()> onCombination;
    // insertLastKeyHeldElsewhere() changed: the key was taken back, or found held.
    std::function<void()> onInsertLastKeyChanged;

    // How often a key another program holds is tried again.
    static constexpr std::chrono::seconds insertLastRetryInterval{3};

    void install(HotkeyChoice choice) override;
    void uninstall() override;

    // Makes the applications see the hotkey held now as part of a combination rather than a lone
    // modifier, whose release opens menu bars: sends the masking key once per hold of a
    // modifier-only hotkey. Nothing while the hotkey is up, for a choice with a real key, when
    // another key already went down during this hold (the applications saw a combination, and
    // the user is typing with it), or when this hold was masked already. Whether it was sent.
    bool maskHeldModifier();

    HotkeyChoice choice() const { return choice_; }
    bool held() const { return held_; }
    bool isInstalled() const { return tap_ != nullptr; }
    // Another program holds Super+Shift+V: the key is left to it and gives no insert-last (the
    // menu row still does), and is tried again every few seconds and at each press of it, until
    // that program lets it go. False while not installed.
    bool insertLastKeyHeldElsewhere() const { return insertLastHeldElsewhere_; }

private:
    // Grabs Super+Shift+V on the installed tap, and says once when it cannot.
    void takeInsertLastKey();
    // Sets the mark, telling the owner of a change.
    void setInsertLastHeldElsewhere(bool held);
    void handle(const platform::KeyEvent& event);
    // The new held state for `event` under the current choice.
    bool nextHeld(const platform::KeyEvent& event, std::int64_t keyCode, std::uint64_t flags) const;
    // Whether the event is a key other than the hotkey's own going down or changing.
    bool isOtherKey(platform::KeyEventType type, std::int64_t keyCode) const;
    // Queues a call of one of the callback fields.
    template <class... Args>
    void post(std::function<void(Args...)> HotkeyManager::*callback, Args... args);

    platform::KeyEventSource& keyEvents_;
    platform::MainQueue& mainQueue_;
    const platform::Clock& clock_;
    platform::KeyEventPoster* keyPoster_;
    platform::Scheduler* scheduler_;
    platform::TimerHandle insertLastRetry_;
    std::unique_ptr<platform::KeyEventTap> tap_;
    HotkeyChoice choice_ = HotkeyChoice::fn;
    bool held_ = false;
    // Of the current hold: another key went down, the masking key was sent.
    bool otherKeyWhileHeld_ = false;
    bool holdMasked_ = false;
    bool insertLastHeldElsewhere_ = false;
    // Said once in the log until the key is ours again.
    bool reportedInsertLastKey_ = false;
    platform::Logger log_{"cz.tavrin.dictation.poc", "hotkey"};
    // Queued callbacks and tap events hold this weakly and do nothing once the manager is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmar
