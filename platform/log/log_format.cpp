/*
 * Turns a printf-like format and a list of typed arguments into one message string. Formatter
 * walks the format once, copying literal text and parsing each directive into a Directive; render
 * then combines that with the next argument, or returns nothing when the two don't fit. Privacy is
 * decided last, from the annotation and the conversion letter. One cursor over the arguments
 * serves both values and "*" widths or precisions, so parsing order decides which argument goes
 * where.
 */
#include "platform/log/log_format.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace platform {

namespace {

// Keeps a hostile width or precision from allocating without bound.
constexpr int kMaxFieldSize = 1024;

// Parsed form of one directive. `text` is a view into the format string, which must stay alive as
// long as this does; an empty width or precision means none was given, which differs from zero.
struct Directive {
    std::string_view text;  // the whole directive as written
    bool isPublic = false;
    bool isPrivate = false;
    bool asBool = false;
    bool asObjCBool = false;
    std::string flags;
    std::optional<int> width;
    std::optional<int> precision;
    char conversion = 0;
};

bool isIntegerConversion(char c) {
    return std::string_view("diuoxXc").find(c) != std::string_view::npos;
}

bool isFloatingConversion(char c) {
    return std::string_view("fFeEgGaA").find(c) != std::string_view::npos;
}

bool isConversion(char c) {
    return isIntegerConversion(c) || isFloatingConversion(c) || c == 's' || c == '@';
}

std::string_view kindName(LogArg::Kind kind) {
    switch (kind) {
    case LogArg::Kind::string: return "string";
    case LogArg::Kind::signedInteger:
    case LogArg::Kind::unsignedInteger: return "integer";
    case LogArg::Kind::floating: return "double";
    case LogArg::Kind::boolean: return "bool";
    }
    return "value";
}

void applyAnnotation(std::string_view annotation, Directive& d) {
    while (!annotation.empty()) {
        std::size_t comma = annotation.find(',');
        std::string_view token = annotation.substr(0, comma);
        while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
        while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
        if (token == "public") d.isPublic = true;
        else if (token == "private" || token == "sensitive") d.isPrivate = true;
        else if (token == "bool") d.asBool = true;
        else if (token == "BOOL") d.asObjCBool = true;
        if (comma == std::string_view::npos) break;
        annotation.remove_prefix(comma + 1);
    }
}

// Limits only the upper end: 5000 becomes 1024, while a negative value passes unchanged, so
// callers bring it to zero or above first.
int clampField(long long value) {
    return static_cast<int>(value > kMaxFieldSize ? kMaxFieldSize : value);
}

// Calls snprintf with a format we built ourselves and an argument of the type
// the format names.
template <class T>
std::string printNumber(const Directive& d, std::string_view length, char conversion, T value) {
    // With flag 0, width 2, length "ll" and conversion 'd' this builds "%02lld", which prints 5 as
    // "05".
    std::string printfFormat = "%" + d.flags;
    if (d.width) printfFormat += std::to_string(*d.width);
    if (d.precision) printfFormat += "." + std::to_string(*d.precision);
    printfFormat += length;
    printfFormat += conversion;
    // The first call only measures. The buffer gets one byte more for the terminator snprintf
    // writes, and resize drops it again.
    int size = std::snprintf(nullptr, 0, printfFormat.c_str(), value);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), printfFormat.c_str(), value);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// Width counts bytes, not characters, and the fill is spaces even when the flags contain '0'. "ab"
// at width 6 gets four spaces in front, or behind with '-'.
std::string pad(std::string text, const Directive& d) {
    if (!d.width || text.size() >= static_cast<std::size_t>(*d.width)) return text;
    std::string fill(static_cast<std::size_t>(*d.width) - text.size(), ' ');
    bool left = d.flags.find('-') != std::string::npos;
    return left ? text + fill : fill + text;
}

// Cuts at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view truncateUtf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte dropped; while it is a continuation byte, the cut lies inside a
    // character and moves back. For "ěšč", two bytes per letter, a limit of 3 becomes 2 and leaves
    // "ě".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Refuses surrogates and values above 0x10FFFF, which have no UTF-8 form. 0x159 takes the two-byte
// branch: 0xC0 | 5 and 0x80 | 0x19 give the bytes C5 99, "ř".
std::optional<std::string> encodeUtf8(std::uint64_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string describeDouble(double value) {
    char buffer[64];
    // Without a precision to_chars writes the shortest text that reads back as the same double, so
    // 1.5 stays "1.5". It adds no terminator, hence the pointer range below.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Names the argument's kind and the directive but not its value, so the text can appear even for a
// private argument.
std::string mismatch(const Directive& d, const LogArg& arg) {
    return "<mismatch: " + std::string(kindName(arg.kind())) + " for " + std::string(d.text) + ">";
}

bool isInteger(const LogArg& arg) {
    return arg.kind() == LogArg::Kind::signedInteger || arg.kind() == LogArg::Kind::unsignedInteger;
}

// Callers must have accepted the kind already: a string or double would reach boolean() and throw.
// A negative value wraps modulo 2^64, so -1 becomes 18446744073709551615.
std::uint64_t asUnsigned(const LogArg& arg) {
    if (arg.kind() == LogArg::Kind::signedInteger) return static_cast<std::uint64_t>(arg.signedInteger());
    if (arg.kind() == LogArg::Kind::unsignedInteger) return arg.unsignedInteger();
    return arg.boolean() ? 1 : 0;
}

// nullopt when the argument does not fit the conversion.
std::optional<std::string> render(const Directive& d, const LogArg& arg) {
    const char c = d.conversion;
    // The boolean annotations override the conversion letter, so this test comes before any look
    // at it. BOOL wins when both are given.
    if (d.asBool || d.asObjCBool) {
        if (!isInteger(arg) && arg.kind() != LogArg::Kind::boolean) return std::nullopt;
        bool value = asUnsigned(arg) != 0;
        if (d.asObjCBool) return pad(value ? "YES" : "NO", d);
        return pad(value ? "true" : "false", d);
    }
    if (c == 's') {
        if (arg.kind() != LogArg::Kind::string) return std::nullopt;
        std::string_view text = arg.text();
        if (d.precision) text = truncateUtf8(text, static_cast<std::size_t>(*d.precision));
        return pad(std::string(text), d);
    }
    if (c == '@') {
        // Every kind is accepted here; the width applies, the precision is ignored.
        switch (arg.kind()) {
        case LogArg::Kind::string: return pad(std::string(arg.text()), d);
        case LogArg::Kind::signedInteger: return pad(std::to_string(arg.signedInteger()), d);
        case LogArg::Kind::unsignedInteger: return pad(std::to_string(arg.unsignedInteger()), d);
        case LogArg::Kind::floating: return pad(describeDouble(arg.floating()), d);
        case LogArg::Kind::boolean: return pad(arg.boolean() ? "true" : "false", d);
        }
        return std::nullopt;
    }
    // The argument is a whole code point rather than one byte. This branch has to precede the
    // integer one, whose letter set also contains 'c'.
    if (c == 'c') {
        if (!isInteger(arg)) return std::nullopt;
        if (arg.kind() == LogArg::Kind::signedInteger && arg.signedInteger() < 0) return std::nullopt;
        auto encoded = encodeUtf8(asUnsigned(arg));
        if (!encoded) return std::nullopt;
        return pad(*encoded, d);
    }
    if (isIntegerConversion(c)) {
        if (!isInteger(arg) && arg.kind() != LogArg::Kind::boolean) return std::nullopt;
        if (c == 'd' || c == 'i') {
            // The argument's own signedness decides, so a large unsigned value stays positive.
            if (arg.kind() == LogArg::Kind::signedInteger)
                return printNumber(d, "ll", 'd', static_cast<long long>(arg.signedInteger()));
            return printNumber(d, "ll", 'u', static_cast<unsigned long long>(asUnsigned(arg)));
        }
        // Signed values were widened to 64 bits first, so an int of -1 prints under %x as sixteen
        // f digits.
        return printNumber(d, "ll", c, static_cast<unsigned long long>(asUnsigned(arg)));
    }
    if (isFloatingConversion(c)) {
        double value;
        switch (arg.kind()) {
        case LogArg::Kind::floating: value = arg.floating(); break;
        case LogArg::Kind::signedInteger: value = static_cast<double>(arg.signedInteger()); break;
        case LogArg::Kind::unsignedInteger: value = static_cast<double>(arg.unsignedInteger()); break;
        default: return std::nullopt;
        }
        return printNumber(d, "", c, value);
    }
    return std::nullopt;
}

// Holds views of the format and arguments, so both must outlive it. run() moves the result out and
// the argument cursor is not reset, which makes an instance good for one run.
class Formatter {
public:
    Formatter(std::string_view format, std::span<const LogArg> args) : format_(format), args_(args) {}

    std::string run() {
        std::size_t i = 0;
        while (i < format_.size()) {
            std::size_t percent = format_.find('%', i);
            if (percent == std::string_view::npos) {
                out_.append(format_.substr(i));
                break;
            }
            out_.append(format_.substr(i, percent - i));
            i = directive(percent);
        }
        if (next_ < args_.size())
            out_ += " <unused arguments: " + std::to_string(args_.size() - next_) + ">";
        return std::move(out_);
    }

private:
    // Handles the directive at `start`; returns the index just after it.
    std::size_t directive(std::size_t start) {
        std::size_t i = start + 1;
        if (i >= format_.size()) {
            out_ += '%';
            return i;
        }
        if (format_[i] == '%') {
            out_ += '%';
            return i + 1;
        }
        Directive d;
        bool argumentsBroken = false;
        if (format_[i] == '{') {
            std::size_t close = format_.find('}', i);
            if (close == std::string_view::npos) return verbatim(start, format_.size());
            applyAnnotation(format_.substr(i + 1, close - i - 1), d);
            i = close + 1;
        }
        while (i < format_.size() && std::string_view("-+ #0").find(format_[i]) != std::string_view::npos)
            d.flags += format_[i++];
        if (i < format_.size() && format_[i] == '*') {
            ++i;
            // A "*" takes its argument now, before the value, as in printf: with 4 and 7, "%*d"
            // pads 7 to width 4.
            std::optional<long long> w = integerArgument(argumentsBroken);
            if (w) {
                // A negative width means left alignment plus its absolute value. integerArgument
                // has limited it to -1024 at the lowest, so the negation can't overflow.
                if (*w < 0) {
                    d.flags += '-';
                    *w = -*w;
                }
                d.width = clampField(*w);
            }
        } else {
            d.width = digits(i);
        }
        if (i < format_.size() && format_[i] == '.') {
            ++i;
            if (i < format_.size() && format_[i] == '*') {
                ++i;
                std::optional<long long> p = integerArgument(argumentsBroken);
                if (p && *p >= 0) d.precision = clampField(*p);
            } else {
                // A bare "." means precision zero, so %.f prints no decimals.
                d.precision = digits(i).value_or(0);
            }
        }
        while (i < format_.size() && std::string_view("hlqjztL").find(format_[i]) != std::string_view::npos) ++i;
        // The copied part ends with the character that broke the directive, so "%k x" resumes at
        // the space.
        if (i >= format_.size() || !isConversion(format_[i])) {
            return verbatim(start, i < format_.size() ? i + 1 : i);
        }
        d.conversion = format_[i++];
        d.text = format_.substr(start, i - start);
        if (argumentsBroken) {
            // Skip the value as printf would, so later arguments stay in place.
            if (next_ < args_.size()) ++next_;
            out_ += "<mismatch: width or precision for " + std::string(d.text) + ">";
            return i;
        }
        if (next_ >= args_.size()) {
            out_ += "<missing argument>";
            return i;
        }
        const LogArg& arg = args_[next_++];
        // Rendering comes before the privacy test so that a type mismatch shows up even for hidden
        // values. In that test isPrivate is checked first and so beats isPublic. Hiding by default
        // goes by the conversion letter, not the argument's kind: 5 is hidden under %@ but shown
        // under %d.
        std::optional<std::string> rendered = render(d, arg);
        if (!rendered) {
            out_ += mismatch(d, arg);
        } else if (d.isPrivate || (!d.isPublic && (d.conversion == 's' || d.conversion == '@'))) {
            out_ += "<private>";
        } else {
            out_ += *rendered;
        }
        return i;
    }

    std::size_t verbatim(std::size_t start, std::size_t end) {
        out_.append(format_.substr(start, end - start));
        return end;
    }

    std::optional<int> digits(std::size_t& i) {
        if (i >= format_.size() || format_[i] < '0' || format_[i] > '9') return std::nullopt;
        long long value = 0;
        while (i < format_.size() && format_[i] >= '0' && format_[i] <= '9') {
            // Growth stops once the value passes 1024, so a long digit run can't overflow, yet its
            // digits are still consumed. 99999 stops at 9999 and is clamped to 1024.
            if (value <= kMaxFieldSize) value = value * 10 + (format_[i] - '0');
            ++i;
        }
        return clampField(value);
    }

    // Takes a "*" argument; flags `broken` when it is missing or not an integer.
    std::optional<long long> integerArgument(bool& broken) {
        if (next_ >= args_.size() || !isInteger(args_[next_])) {
            if (next_ < args_.size()) ++next_;
            broken = true;
            return std::nullopt;
        }
        const LogArg& arg = args_[next_++];
        if (arg.kind() == LogArg::Kind::signedInteger) {
            std::int64_t v = arg.signedInteger();
            return v < -kMaxFieldSize ? -kMaxFieldSize : v;
        }
        std::uint64_t v = arg.unsignedInteger();
        return v > kMaxFieldSize ? kMaxFieldSize : static_cast<long long>(v);
    }

    std::string_view format_;
    std::span<const LogArg> args_;
    std::size_t next_ = 0;
    std::string out_;
};

}  // namespace

std::string formatLogMessage(std::string_view format, std::span<const LogArg> args) {
    return Formatter(format, args).run();
}

}  // namespace platform
