/*
 * Gives each hotkey choice its stored raw value, Czech title and log name through switches, and
 * finds a choice again by searching one table for its raw value. That table also sets the listing
 * order, and a shorter one holds what the screens may offer. Nothing here keeps state.
 */
#include "app/hotkey/hotkey_choice.h"

#include <array>

namespace velmar {

namespace {

// Both the order allCases() gives and the list fromRaw() searches: an enumerator missing here
// would be stored under a raw value that cannot be read back.
constexpr std::array kChoices{HotkeyChoice::fn,           HotkeyChoice::controlOptionSpace,
                              HotkeyChoice::rightOption,  HotkeyChoice::rightCommand,
                              HotkeyChoice::rightShift,   HotkeyChoice::leftControl};
// The same order without fn, the one choice canFire() refuses; a change to either has to be made
// in both.
constexpr std::array kOfferable{HotkeyChoice::controlOptionSpace, HotkeyChoice::rightOption, HotkeyChoice::rightCommand,
                                HotkeyChoice::rightShift, HotkeyChoice::leftControl};

}  // namespace

std::string_view rawValue(HotkeyChoice choice) {
    switch (choice) {
        case HotkeyChoice::fn: return "fn";
        case HotkeyChoice::controlOptionSpace: return "controlOptionSpace";
        case HotkeyChoice::rightOption: return "rightOption";
        case HotkeyChoice::rightCommand: return "rightCommand";
        case HotkeyChoice::rightShift: return "rightShift";
        case HotkeyChoice::leftControl: return "leftControl";
    }
    // Reached only by a value that is no enumerator, which gets an empty view.
    return {};
}

std::string_view id(HotkeyChoice choice) { return rawValue(choice); }

std::string_view title(HotkeyChoice choice) {
    switch (choice) {
        case HotkeyChoice::fn: return "Fn";
        case HotkeyChoice::controlOptionSpace: return "Ctrl Alt mezerník";
        case HotkeyChoice::rightOption: return "Pravý Alt";
        case HotkeyChoice::rightCommand: return "Pravá klávesa Super";
        case HotkeyChoice::rightShift: return "Pravý Shift";
        case HotkeyChoice::leftControl: return "Levý Ctrl";
    }
    return {};
}

std::string_view keyName(HotkeyChoice choice) {
    switch (choice) {
        case HotkeyChoice::fn: return "Fn";
        case HotkeyChoice::controlOptionSpace: return "Ctrl+Alt+Space";
        case HotkeyChoice::rightOption: return "right Alt";
        case HotkeyChoice::rightCommand: return "right Super";
        case HotkeyChoice::rightShift: return "right Shift";
        case HotkeyChoice::leftControl: return "left Ctrl";
    }
    return {};
}

bool isModifierOnly(HotkeyChoice choice) { return choice != HotkeyChoice::controlOptionSpace; }

bool canFire(HotkeyChoice choice) { return choice != HotkeyChoice::fn; }

std::span<const HotkeyChoice> offerableHotkeys() { return kOfferable; }

template <>
std::optional<HotkeyChoice> fromRaw<HotkeyChoice>(std::string_view raw) {
    return caseWithRawValue<HotkeyChoice>(kChoices, raw);
}

template <>
std::span<const HotkeyChoice> allCases<HotkeyChoice>() {
    return kChoices;
}

std::string hotkeyTitleInSentence(std::string_view title) {
    std::string out(title);
    // The side words count only at the start and with their space. Just the first byte is
    // replaced, since P and L take one byte each in UTF-8: "Pravý Alt" becomes "pravý Alt" at the
    // same length. "Ctrl Alt mezerník" and an empty title match no side and come back unchanged,
    // so out[0] is not written for an empty string.
    for (std::string_view side : {"Pravý ", "Pravá ", "Levý ", "Levá "}) {
        if (title.starts_with(side)) {
            out[0] = side[0] == 'P' ? 'p' : 'l';
            break;
        }
    }
    return out;
}

}  // namespace velmar
