/*
 * Decides what a history row offers for its text and keeps the row's flags through copying,
 * editing, saving and forgetting. A save goes out through the save action and comes back later
 * through setEntry; ownSavedText_ links the two, so the row knows its own change from a foreign
 * one. State changes end in changed(), which calls the listener. The delayed callbacks capture the
 * row itself, so the destructor has to cancel all three timers.
 */
#include "app/workspace/rules/history_row_rules.h"

#include <algorithm>

#include "app/stores/history_store.h"
#include "platform/text/text.h"

namespace velmar::workspace {

namespace {

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

// Breaks are looked for in scalars because "\r\n" forms a single grapheme. Length is counted in
// graphemes: 150 still fits, 151 does not.
bool needsExpandButton(std::string_view text) {
    const std::u32string scalars = platform::text::scalars(text);
    if (std::any_of(scalars.begin(), scalars.end(), isLineBreak)) return true;
    return platform::text::graphemeCount(text) > 150;
}

bool canSaveDraft(std::string_view draft, std::string_view storedText) {
    return !platform::text::trimmingWhitespaceAndNewlines(draft).empty() && draft != storedText;
}

// `entry` should be the caller's own copy: its text goes to `learn` as the text before the edit,
// at a point when the store already holds the new one.
SavedEdit saveEditedEntry(HistoryStore& history, const LearnFromEdit& learn, const HistoryEntry& entry,
                          std::string_view text) {
    const platform::Uuid id = entry.id;
    if (!history.updateText(id, text)) return {};
    const std::string edited = platform::text::trimmingWhitespaceAndNewlines(text);
    const bool latest = !history.entries().empty() && history.entries().front().id == id;
    return {true, learn(entry.text, edited, latest)};
}

HistoryRowState::HistoryRowState(HistoryEntry entry, Actions actions, platform::Scheduler& scheduler,
                                 platform::Pasteboard& pasteboard)
    : entry_(std::move(entry)), actions_(std::move(actions)), scheduler_(scheduler), pasteboard_(pasteboard) {}

HistoryRowState::~HistoryRowState() {
    copyTask_.cancel();
    savedTask_.cancel();
    focusTask_.cancel();
}

std::chrono::milliseconds HistoryRowState::transitionDuration(Transition transition) {
    switch (transition) {
        case Transition::expanded: return std::chrono::milliseconds(200);
        case Transition::copied: return std::chrono::milliseconds(160);
        case Transition::editing: return std::chrono::milliseconds(180);
        case Transition::none: break;
    }
    return std::chrono::milliseconds::zero();
}

void HistoryRowState::changed() {
    if (onChange_) onChange_();
}

void HistoryRowState::changed(Transition transition) {
    // Set before the listener runs, so that it reads the transition belonging to this change.
    lastTransition_ = transition;
    changed();
}

void HistoryRowState::setDraft(std::string draft) {
    if (draft == draft_) return;
    draft_ = std::move(draft);
    // Typing is no flag change: the editor grows without animating.
    changed(Transition::none);
}

void HistoryRowState::setEditorFocused(bool focused) {
    if (focused == editorFocused_) return;
    editorFocused_ = focused;
    // Leaves lastTransition_ alone, so focus arriving after startEditing still reports the editing
    // transition.
    changed();
}

void HistoryRowState::toggleExpanded() {
    expanded_ = !expanded_;
    changed(Transition::expanded);
}

void HistoryRowState::copyText() {
    pasteboard_.clearContents();
    pasteboard_.setString(editing_ ? draft_ : entry_.text);
    copied_ = true;
    // Without this, the timer of an earlier copy would clear the flag too soon: copies at 0 s and
    // 1 s must hold it until 2.5 s.
    copyTask_.cancel();
    copyTask_ = scheduler_.schedule(copiedFor, [this] {
        copied_ = false;
        changed(Transition::copied);
    });
    changed(Transition::copied);
}

void HistoryRowState::startEditing() {
    draft_ = entry_.text;
    learned_.clear();
    saved_ = false;
    editing_ = true;
    // Focus once the editor is in place.
    focusTask_.cancel();
    focusTask_ = scheduler_.schedule(std::chrono::nanoseconds::zero(), [this] { setEditorFocused(true); });
    changed(Transition::editing);
}

void HistoryRowState::startSavedReset() {
    savedTask_.cancel();
    savedTask_ = scheduler_.schedule(savedFor, [this] {
        saved_ = false;
        changed();
    });
}

void HistoryRowState::saveEdit() {
    // Copied because draft_ is cleared below, before the text is needed again for ownSavedText_.
    const std::string draft = draft_;
    SavedEdit result = actions_.save(draft);
    learned_ = std::move(result.learned);
    editing_ = false;
    draft_.clear();
    editorFocused_ = false;
    // startEditing does not stop this timer, so one from the previous save may still be running
    // and would end the new mark early.
    savedTask_.cancel();
    // Nothing stored means nothing to confirm.
    saved_ = result.stored;
    ownSavedText_.reset();
    if (result.stored) {
        // Trimmed to match what the store hands back: the draft "v Praze\n" returns as "v Praze".
        ownSavedText_ = platform::text::trimmingWhitespaceAndNewlines(draft);
        // While chips are shown the mark is hidden, so its time starts only when the last chip
        // goes.
        if (learned_.empty()) startSavedReset();
    }
    changed(Transition::editing);
}

void HistoryRowState::cancelEdit() {
    editing_ = false;
    draft_.clear();
    editorFocused_ = false;
    changed(Transition::editing);
}

void HistoryRowState::forget(const LearningCandidate& item) {
    const LearningCandidate forgotten = item;  // `item` may be one of our own chips
    actions_.unlearn(forgotten);
    std::erase(learned_, forgotten);
    // The saved mark comes back with the last chip gone; it must not stay for good.
    if (learned_.empty() && saved_ && !savedTask_.isPending()) startSavedReset();
    changed();
}

void HistoryRowState::remove() { actions_.remove(); }

void HistoryRowState::setEntry(HistoryEntry entry) {
    // Must be compared before entry_ is overwritten.
    const bool textChanged = entry.text != entry_.text;
    entry_ = std::move(entry);
    // During an edit only the entry is replaced. Otherwise the remembered text counts for one
    // change: the first "v Praze" keeps the chips, and a later different text clears them.
    if (textChanged && !editing_) {
        const bool ours = ownSavedText_ && *ownSavedText_ == entry_.text;
        ownSavedText_.reset();
        if (!ours && !learned_.empty()) {
            learned_.clear();
            if (saved_ && !savedTask_.isPending()) startSavedReset();
        }
    }
    changed(Transition::none);
}

void HistoryRowState::leftScreen() {
    copyTask_.cancel();
    savedTask_.cancel();
}

}  // namespace velmar::workspace
