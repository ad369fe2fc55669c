#pragma once

#include <string>

namespace velmar {

// One piece of the text as the Czech normaliser works on it. Joining every
// token's `space` and `text` in order gives the text back.
struct Token {
    // What the token is made of, judged by its first character.
    enum class Kind {
        word,    // starts with a letter
        number,  // starts with a number character, in practice a digit
        punct,   // anything else; one character
    };
    // Whether a pass has produced the token, and which.
    enum class Role {
        plain,  // input not yet rewritten
        time,   // written by the time pass
        date,   // written by the date pass
        count,  // a number written by the number pass
        unit,   // a currency or per-cent symbol inserted by the number pass
    };

    std::string text;
    // The white space that stood before the token (possibly empty or several
    // characters, line breaks included).
    std::string space;
    Kind kind = Kind::punct;
    Role role = Role::plain;

    bool operator==(const Token&) const = default;
};

}  // namespace velmar
