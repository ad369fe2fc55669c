#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/raw_value.h"

namespace velmar {

// What the insertion adapter reads from the focused field before and after an
// attempt.
struct TextFieldSnapshot {
    int64_t caret = 0;
    int64_t selectionLength = 0;
    std::optional<int64_t> characterCount;

    bool operator==(const TextFieldSnapshot&) const = default;
};

// How an insertion went. The raw values are recorded with each dictation.
enum class InsertionMethod {
    accessibility,
    clipboardWeb,
    clipboardAfterAX,
    clipboardDispatched,
    clipboardBlind,
    accessibilityDetached,
    clipboardDetached,
    clipboardBlindDetached,
};

std::string_view rawValue(InsertionMethod method);

template <>
std::optional<InsertionMethod> fromRaw<InsertionMethod>(std::string_view raw);

// The decisions behind putting a finished text into another application's
// field, apart from the system calls that carry them out.
struct InsertionPolicy {
    // Longest time after a synthesised paste during which the adapter keeps
    // checking whether it landed.
    static constexpr std::chrono::milliseconds pasteRestoreDeadline{300};
    // Extra wait after a landed paste before the user's clipboard goes back.
    static constexpr std::chrono::milliseconds pasteRestoreGrace{40};

    // Accessibility roles of editable text.
    static const std::set<std::string, std::less<>>& textRoles();

    // The text to insert: ends with exactly one space unless it ends a line.
    static std::string payload(std::string_view text);
    static InsertionMethod preferredMethod(bool inWebArea, bool selectedTextSettable);
    // True when an accessibility write changed nothing that can be seen.
    static bool accessibilityWriteWasDropped(const std::optional<TextFieldSnapshot>& before,
                                             const std::optional<TextFieldSnapshot>& after);
    // True when a paste visibly changed the field.
    static bool pasteLanded(const std::optional<TextFieldSnapshot>& before,
                            const std::optional<TextFieldSnapshot>& after);
};

}  // namespace velmar
