#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text/token.h"

namespace velmar {

// A value read from the token list and the number of tokens it covers.
struct NumberMatch {
    int value = 0;
    std::size_t length = 0;

    bool operator==(const NumberMatch&) const = default;
};

// Reader of Czech cardinal number phrases (‹dva tisíce pět set›) up to
// 999 999, in every grammatical case, or of a number written in digits.
struct Cardinal {
    // The kind of the last word read.
    enum class Kind { none, units, teens, tens, hundred, thousand };

    // The longest phrase starting at `start`; nothing at or beyond the end or
    // when no number starts there.
    static std::optional<NumberMatch> parse(const std::vector<Token>& tokens, std::size_t start);
};

// The value of a text made only of the digits 0 to 9; nothing for an empty
// text, any other character or a value beyond 64 bits.
std::optional<int64_t> decimalInteger(std::string_view text);

}  // namespace velmar
