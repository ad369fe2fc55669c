/*
 * Checks formatLogMessage through tables of format, arguments and expected text, run by one shared
 * helper that names the failing format. Static assertions fix which types may become an argument,
 * so a change there fails at compile time. The tables cover privacy, scalar types, text width and
 * malformed input in turn, and a separate test bounds the field size.
 */
#include "platform/log/log_format.h"

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Only text, numbers and booleans make sense in a message.
static_assert(std::is_constructible_v<LogArg, const char*>);
static_assert(std::is_constructible_v<LogArg, std::string>);
static_assert(std::is_constructible_v<LogArg, unsigned short>);
// Without the deleted pointer overload a pointer would convert to bool and be logged as true or
// false.
static_assert(!std::is_constructible_v<LogArg, int*>);
static_assert(!std::is_constructible_v<LogArg, const void*>);
static_assert(!std::is_constructible_v<LogArg, std::nullptr_t>);

// LogArg holds text by reference, so the tables pass string literals, which outlive them; a
// temporary std::string here would leave a dangling view.
struct Case {
    const char* format;
    std::vector<LogArg> args;
    const char* expected;
};

void expectCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(formatLogMessage(c.format, c.args), c.expected) << "format: " << c.format;
    }
}

// In "%{public}-*s|" the star takes 3 first and "ab" then becomes the value, giving "ab ". 0x159
// under %c is a code point, not a byte.
TEST(LogFormat, PublicValuesAreWrittenAndTextIsPrivateByDefault) {
    expectCases({
        {"session refresh failed: %{public}s", {"timeout"}, "session refresh failed: timeout"},
        {"dictation %{public}s failed in %{public}s: %{public}s",
         {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "polishing", "Nejste přihlášeni."},
         "dictation 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0 failed in polishing: Nejste přihlášeni."},
        {"token %s", {"sk-secret"}, "token <private>"},
        {"word '%@'", {"ahoj"}, "word '<private>'"},
        {"word '%{public}@'", {"ahoj"}, "word 'ahoj'"},
        {"%{private}d %{sensitive}ld", {7, 8}, "<private> <private>"},
        {"%{public, private}s", {"x"}, "<private>"},
        // Scalars are shown unless marked private, as the unified log does.
        {"keycode=%lld count=%d", {55LL, -3}, "keycode=55 count=-3"},
        {"chars=%{public}ld", {std::numeric_limits<std::int64_t>::min()}, "chars=-9223372036854775808"},
        {"%{public}d", {std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
        {"%u %x %X %o", {-1, 255u, 255, 8}, "18446744073709551615 ff FF 10"},
        {"%02d:%04d|%-4d|%+d", {5, 42, 7, 3}, "05:0042|7   |+3"},
        {"%{public}*d|%{public}-*s|", {4, 7, 3, "ab"}, "   7|ab |"},
        {"%c%c", {'A', 0x159}, "Ař"},
        {"100%% done, %d%%", {50}, "100% done, 50%"},
        {"ends with %", {}, "ends with %"},
    });
}

TEST(LogFormat, BooleansAndFloatingPoint) {
    expectCases({
        {"selection=%{bool,public}d", {true}, "selection=true"},
        {"selection=%{bool,public}d", {false}, "selection=false"},
        {"held=%{bool}d down=%{bool}d", {1, 0}, "held=true down=false"},
        {"%{public,bool}d %{BOOL}d %{BOOL}d", {7, true, false}, "true YES NO"},
        {"%{private,bool}d", {true}, "<private>"},
        {"plain %d", {true}, "plain 1"},
        {"ratio %{public}f", {0.25}, "ratio 0.250000"},
        {"%{public}.2f–%.2fs", {1.005f, 2.0}, "1.00–2.00s"},
        {"%.1f %.0f %e", {3, 2.5, 1500.0}, "3.0 2 1.500000e+03"},
        {"%{public}@ %{public}@ %{public}@", {1.5, 12, false}, "1.5 12 false"},
    });
}

// Each letter of "ěšč" takes two bytes, so a precision of 3 ends inside the second letter and
// drops back to one, while 4 keeps two. The null pointer needs its cast because the overload for a
// bare nullptr is deleted.
TEST(LogFormat, PrecisionAndWidthOnTextCountBytesWithoutSplittingCharacters) {
    expectCases({
        {"[%{public}.3s]", {"ěšč"}, "[ě]"},
        {"[%{public}.4s]", {"ěšč"}, "[ěš]"},
        {"[%{public}6s]", {"ab"}, "[    ab]"},
        {"[%{public}-6s]", {"ab"}, "[ab    ]"},
        {"[%{public}s]", {static_cast<const char*>(nullptr)}, "[(null)]"},
    });
}

// In the "%*d|" row "wide" is used up as the bad width and 5 as the value that went with it, which
// leaves "next" for %{public}s.
TEST(LogFormat, MistakesAreWrittenInsteadOfCrashing) {
    expectCases({
        {"count %{public}ld", {"many"}, "count <mismatch: string for %{public}ld>"},
        {"name %{public}s", {5}, "name <mismatch: integer for %{public}s>"},
        // A type mistake is reported even where the value would be hidden.
        {"name %s", {2.5}, "name <mismatch: double for %s>"},
        {"%d", {1.5}, "<mismatch: double for %d>"},
        {"%f", {true}, "<mismatch: bool for %f>"},
        {"%{bool}d", {"yes"}, "<mismatch: string for %{bool}d>"},
        {"%c", {-1}, "<mismatch: integer for %c>"},
        {"%c", {0xD800}, "<mismatch: integer for %c>"},
        {"a %{public}s b %{public}s", {"x"}, "a x b <missing argument>"},
        {"%{public}s", {"a", "b", 3}, "a <unused arguments: 2>"},
        {"%*d|%{public}s", {"wide", 5, "next"}, "<mismatch: width or precision for %*d>|next"},
        // Unknown or broken directives stay as written and take no argument.
        {"%k %n %{public}s", {"x"}, "%k %n x"},
        {"%{public", {"x"}, "%{public <unused arguments: 1>"},
        {"%ll", {}, "%ll"},
    });
}

TEST(LogFormat, HugeWidthIsBounded) {
    std::string out = formatLogMessage("%999999999d", std::vector<LogArg>{1});
    // The width is clamped to 1024, so the result is 1023 spaces and the digit; 2048 only leaves
    // headroom.
    EXPECT_LE(out.size(), 2048u);
    EXPECT_EQ(out.back(), '1');
}

}  // namespace
}  // namespace platform
