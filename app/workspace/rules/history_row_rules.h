#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/stores/history_entry.h"
#include "core/text/learning_classifier.h"
#include "platform/concurrency/scheduler.h"
#include "platform/desktop/pasteboard.h"

namespace velmar {
class HistoryStore;
}

namespace velmar::workspace {

// Long texts (more than 150 characters, or more than one line) can be expanded.
bool needsExpandButton(std::string_view text);

// "Uložit a naučit" is enabled for a draft that is not blank and not the stored text as it is.
bool canSaveDraft(std::string_view draft, std::string_view storedText);

// What a save did: whether the store took the text, and what was learned from it.
struct SavedEdit {
    bool stored = false;
    std::vector<LearningCandidate> learned;
};

// The controller's learning: text before, edited text, whether the entry is the newest.
using LearnFromEdit =
    std::function<std::vector<LearningCandidate>(const std::string& before, const std::string& edited, bool latest)>;

// Stores the edited text of `entry` (as it was shown) and learns from the edit when the store took
// it. An empty, unchanged or vanished entry stores and learns nothing.
SavedEdit saveEditedEntry(HistoryStore& history, const LearnFromEdit& learn, const HistoryEntry& entry,
                          std::string_view text);

// The view state of one history row and its actions. Main thread only; the reset timers run on
// the given scheduler, which must outlive the row.
class HistoryRowState {
public:
    static constexpr std::chrono::milliseconds copiedFor{1500};
    static constexpr std::chrono::milliseconds savedFor{2500};

    // The flag whose change the row's look follows; each animates for its own time.
    enum class Transition { none, expanded, copied, editing };
    static std::chrono::milliseconds transitionDuration(Transition transition);

    struct Actions {
        std::function<void()> remove;
        std::function<SavedEdit(const std::string& draft)> save;
        std::function<void(const LearningCandidate&)> unlearn;
    };

    HistoryRowState(HistoryEntry entry, Actions actions, platform::Scheduler& scheduler,
                    platform::Pasteboard& pasteboard);
    ~HistoryRowState();
    HistoryRowState(const HistoryRowState&) = delete;
    HistoryRowState& operator=(const HistoryRowState&) = delete;

    // Called after every change of the state below.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    const HistoryEntry& entry() const { return entry_; }
    bool expanded() const { return expanded_; }
    bool copied() const { return copied_; }
    bool editing() const { return editing_; }
    const std::string& draft() const { return draft_; }
    const std::vector<LearningCandidate>& learned() const { return learned_; }
    bool saved() const { return saved_; }
    bool editorFocused() const { return editorFocused_; }
    // The flag that changed last.
    Transition lastTransition() const { return lastTransition_; }

    bool showsExpandButton() const { return !editing_ && needsExpandButton(entry_.text); }
    bool showsFailureMark() const { return entry_.outcome != "success"; }
    bool showsSavedMark() const { return saved_ && learned_.empty(); }
    bool canSave() const { return canSaveDraft(draft_, entry_.text); }

    void setDraft(std::string draft);
    void setEditorFocused(bool focused);

    void toggleExpanded();
    void copyText();
    void startEditing();
    void saveEdit();
    void cancelEdit();
    void forget(const LearningCandidate& item);
    void remove();

    // The list hands the row its entry again after every change of the history.
    void setEntry(HistoryEntry entry);
    // The row left the screen: its reset timers stop; the flags keep their values.
    void leftScreen();

private:
    void changed();
    void changed(Transition transition);
    void startSavedReset();

    HistoryEntry entry_;
    Actions actions_;
    platform::Scheduler& scheduler_;
    platform::Pasteboard& pasteboard_;
    std::function<void()> onChange_;

    bool expanded_ = false;
    bool copied_ = false;
    platform::TimerHandle copyTask_;
    bool editing_ = false;
    std::string draft_;
    std::vector<LearningCandidate> learned_;
    bool saved_ = false;
    platform::TimerHandle savedTask_;
    platform::TimerHandle focusTask_;
    bool editorFocused_ = false;
    Transition lastTransition_ = Transition::none;
    // The text our own last save put into the store, until the entry shows it: that change is
    // ours and must not wipe the chips it produced.
    std::optional<std::string> ownSavedText_;
};

}  // namespace velmar::workspace
