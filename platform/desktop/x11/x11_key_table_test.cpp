/*
 * Checks the keysym lookup on its own, then feeds the translator sequences of presses and releases
 * and compares the events that come out. The sequences depend on order, since each expected flags
 * word results from the keys pressed and released before it in the same translator.
 */
#include "platform/desktop/x11/x11_key_table.h"

#include <gtest/gtest.h>

#include <vector>

#include <X11/keysym.h>

#include "platform/desktop/testing/key_event_printer.h"

namespace platform {
namespace {

namespace F = KeyEventFlags;

// Covers keysyms that share a code, such as XK_Alt_R and XK_ISO_Level3_Shift with 61, and code 0
// for XK_a, which must stay distinct from having no code.
TEST(X11KeyTable, KeysymsGiveTheirVirtualKeyCodes) {
    const std::vector<std::pair<std::uint32_t, std::int64_t>> cases = {
        {XK_Escape, 53},   {XK_v, 9},          {XK_space, 49},    {XK_Shift_L, 56},   {XK_Shift_R, 60},
        {XK_Control_L, 59}, {XK_Control_R, 62}, {XK_Alt_L, 58},    {XK_Alt_R, 61},     {XK_ISO_Level3_Shift, 61},
        {XK_Super_L, 55},  {XK_Super_R, 54},   {XK_a, 0},         {XK_s, 1},          {XK_z, 6},
        {XK_q, 12},        {XK_y, 16},         {XK_1, 18},        {XK_5, 23},         {XK_0, 29},
        {XK_Return, 36},   {XK_Tab, 48},       {XK_BackSpace, 51}, {XK_grave, 50},    {XK_minus, 27},
        {XK_F1, 122},      {XK_F12, 111},      {XK_Left, 123},    {XK_Up, 126},       {XK_Delete, 117},
        {XK_KP_7, 89},     {XK_KP_Enter, 76},  {XK_Caps_Lock, 57},
    };
    for (auto [keysym, code] : cases) EXPECT_EQ(keyCodeForKeysym(keysym), code) << std::hex << keysym;
    // 0 stands for a layout level without a symbol. XK_A is unknown because the table holds the
    // lower-case letters, which a letter key normally carries on its unshifted level.
    for (std::uint32_t unknown : {0u, unsigned(XK_A), unsigned(XK_ecaron), unsigned(XK_Hyper_L), 0x1008FF11u}) {
        EXPECT_EQ(keyCodeForKeysym(unknown), std::nullopt) << std::hex << unknown;
    }
}

// One raw key event and what translate must return for it; an empty expectation means that the
// event is swallowed.
struct Step {
    unsigned xKey;
    std::uint32_t keysym;
    bool press;
    std::optional<KeyEvent> expected;
};

// KeyEvent takes the repeat before the flags; here it comes last so that it can default to 0, the
// value for a first press or a release.
KeyEvent ev(KeyEventType type, std::int64_t code, std::uint64_t flags, std::int64_t repeat = 0) {
    return {type, code, repeat, flags};
}

TEST(X11KeyTranslator, TracksModifiersBySideAndRepeatsOfHeldKeys) {
    using T = KeyEventType;
    // These X key codes merely tell the keys apart within the translator; the keysym in each step
    // decides the virtual code. They must be distinct and below 256.
    constexpr unsigned shiftL = 50, shiftR = 62, altL = 64, altR = 108, ctrlL = 37, ctrlR = 105, superR = 134;
    constexpr unsigned keyV = 55, keySpace = 65;
    // The rows form one continuous history. After both Alt keys go down, releasing the right one
    // leaves maskAlternate with the left device bit, and releasing the left one brings the flags
    // to 0. A step inserted in the middle may change the flags expected in the rows after it.
    const std::vector<Step> steps = {
        {altR, XK_ISO_Level3_Shift, true, ev(T::flagsChanged, 61, F::maskAlternate | F::deviceRightAlternate)},
        {altL, XK_Alt_L, true,
         ev(T::flagsChanged, 58, F::maskAlternate | F::deviceRightAlternate | F::deviceLeftAlternate)},
        // A modifier held down does not repeat.
        {altL, XK_Alt_L, true, std::nullopt},
        {altR, XK_ISO_Level3_Shift, false, ev(T::flagsChanged, 61, F::maskAlternate | F::deviceLeftAlternate)},
        {altL, XK_Alt_L, false, ev(T::flagsChanged, 58, 0)},
        {ctrlR, XK_Control_R, true, ev(T::flagsChanged, 62, F::maskControl | F::deviceRightControl)},
        {shiftL, XK_Shift_L, true,
         ev(T::flagsChanged, 56, F::maskControl | F::maskShift | F::deviceRightControl | F::deviceLeftShift)},
        {keyV, XK_v, true, ev(T::keyDown, 9, F::maskControl | F::maskShift | F::deviceRightControl | F::deviceLeftShift)},
        {keyV, XK_v, true,
         ev(T::keyDown, 9, F::maskControl | F::maskShift | F::deviceRightControl | F::deviceLeftShift, 1)},
        {keyV, XK_v, false, ev(T::keyUp, 9, F::maskControl | F::maskShift | F::deviceRightControl | F::deviceLeftShift)},
        {shiftL, XK_Shift_L, false, ev(T::flagsChanged, 56, F::maskControl | F::deviceRightControl)},
        {ctrlR, XK_Control_R, false, ev(T::flagsChanged, 62, 0)},
        {shiftR, XK_Shift_R, true, ev(T::flagsChanged, 60, F::maskShift | F::deviceRightShift)},
        {shiftR, XK_Shift_R, false, ev(T::flagsChanged, 60, 0)},
        {ctrlL, XK_Control_L, true, ev(T::flagsChanged, 59, F::maskControl | F::deviceLeftControl)},
        {superR, XK_Super_R, true,
         ev(T::flagsChanged, 54, F::maskControl | F::maskCommand | F::deviceLeftControl | F::deviceRightCommand)},
        {keySpace, XK_space, true,
         ev(T::keyDown, 49, F::maskControl | F::maskCommand | F::deviceLeftControl | F::deviceRightCommand)},
        {superR, XK_Super_R, false, ev(T::flagsChanged, 54, F::maskControl | F::deviceLeftControl)},
        {ctrlL, XK_Control_L, false, ev(T::flagsChanged, 59, 0)},
        {keySpace, XK_space, false, ev(T::keyUp, 49, 0)},
        // A release of a key never seen down (held before the listener started).
        {shiftR, XK_Shift_R, false, ev(T::flagsChanged, 60, 0)},
    };
    X11KeyTranslator translator;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // The shifted keysym is 0 throughout, because each keysym in the steps has a code of its
        // own and the fallback is not needed. The step index in the message identifies the failing
        // row.
        EXPECT_EQ(translator.translate(step.xKey, step.keysym, 0, step.press), step.expected) << "step " << i;
    }
}

// The release passes XK_at on both levels, which has no code, so 19 can come only from the state
// stored at the press.
TEST(X11KeyTranslator, FallsBackToTheShiftedSymbolAndKeepsTheCodeOfThePress) {
    X11KeyTranslator translator;
    // The "2" key of a Czech layout types ě unshifted.
    EXPECT_EQ(translator.translate(11, XK_ecaron, XK_2, true), ev(KeyEventType::keyDown, 19, 0));
    // The layout changed while the key was held: the release still names the key it pressed.
    EXPECT_EQ(translator.translate(11, XK_at, XK_at, false), ev(KeyEventType::keyUp, 19, 0));
    // A media key has no code but is still typed.
    EXPECT_EQ(translator.translate(121, 0x1008FF12, 0, true), ev(KeyEventType::keyDown, KeyCodes::unmapped, 0));
    // Out of the X key code range.
    EXPECT_EQ(translator.translate(300, XK_a, 0, true), std::nullopt);
}

TEST(X11KeyTranslator, ResetForgetsHeldKeys) {
    X11KeyTranslator translator;
    translator.translate(50, XK_Shift_L, 0, true);
    // XK_a adds nothing to the flags; it is held so that its second press below can tell a first
    // press from a repeat.
    translator.translate(38, XK_a, 0, true);
    EXPECT_NE(translator.flags(), 0u);
    translator.reset();
    EXPECT_EQ(translator.flags(), 0u);
    // Without the reset this would be a repeat with the Shift flags. The expected event has code
    // 0, flags 0 and repeat 0.
    EXPECT_EQ(translator.translate(38, XK_a, 0, true), ev(KeyEventType::keyDown, 0, 0));
}

}  // namespace
}  // namespace platform
