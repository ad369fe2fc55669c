#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/raw_value.h"

namespace velmar {

// The global hotkeys the user can pick, in the order the screens list them. The raw values are
// stored in the settings, so they never change.
enum class HotkeyChoice { fn, controlOptionSpace, rightOption, rightCommand, rightShift, leftControl };

std::string_view rawValue(HotkeyChoice choice);
// Stable identity for lists: the raw value.
std::string_view id(HotkeyChoice choice);
// The Czech title the settings and onboarding show.
std::string_view title(HotkeyChoice choice);
// A title as it reads inside a sentence: the side word lower-cased ("podrž pravý Alt").
std::string hotkeyTitleInSentence(std::string_view title);
// The keys as a Linux keyboard names them, for the log.
std::string_view keyName(HotkeyChoice choice);
// Whether the hotkey is a modifier alone, which applications see as a lone press and release
// (a menu bar opens on a lone Alt).
bool isModifierOnly(HotkeyChoice choice);

// The hotkey of a first start, and the one a stored choice that cannot fire reads as.
inline constexpr HotkeyChoice kDefaultHotkey = HotkeyChoice::rightOption;
// Whether the desktop's key source reports the key at all. X11 never sends an event for Fn (the
// keyboard handles it itself), so Fn is never offered and a stored "fn" reads as the default.
bool canFire(HotkeyChoice choice);
// The choices the screens may offer, in the order of `allCases`.
std::span<const HotkeyChoice> offerableHotkeys();

// Exact and case-sensitive.
template <>
std::optional<HotkeyChoice> fromRaw<HotkeyChoice>(std::string_view raw);

template <>
std::span<const HotkeyChoice> allCases<HotkeyChoice>();

}  // namespace velmar
