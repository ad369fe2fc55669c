#include "core/text/czech_language_pack.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/text/prefault.h"
#include "core/wire/tavrin_error.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

constexpr const char* kInvalidPack = "Neplatná verze nebo obsah CzechLanguagePack.";
constexpr const char* kMissingPack = "V aplikaci chybí CzechLanguagePack.";

using Json = nlohmann::json;

[[noreturn]] void typeFailure(const Json& j, const std::string& what) {
    throw Json::type_error::create(302, what, &j);
}

// The parts of a pack file that decoding reads, gathered while the file is
// parsed: a document of thousands of term objects costs more to build and
// throw away than everything else. Each field is kept as the JSON value it
// was (the last one of a repeated key, as a document keeps it), so that it
// is checked exactly as a document's member would be.
struct TermFields {
    std::string type = "object";  // of the term itself
    std::optional<Json> value, category, priority, aliases, exactAliasesOnly;
};

struct PackFields {
    std::string rootType;
    std::optional<Json> schemaVersion, version;
    std::optional<std::string> termsType;
    std::vector<TermFields> terms;
};

class PackReader final : public nlohmann::json_sax<Json> {
public:
    explicit PackReader(PackFields& out) : out_(out) {}

    bool null() override { return scalar(Json()); }
    bool boolean(bool v) override { return scalar(Json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
    bool string(string_t& v) override { return scalar(Json(std::move(v))); }
    bool binary(binary_t& v) override { return scalar(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        if (!captured_.empty()) {
            key_ = std::move(k);
            return true;
        }
        target_ = nullptr;
        if (level_ == Level::root) {
            if (k == "schemaVersion") target_ = &out_.schemaVersion;
            if (k == "version") target_ = &out_.version;
            if (k == "terms") target_ = &termsSlot_;
        } else if (level_ == Level::term) {
            TermFields& term = out_.terms.back();
            if (k == "value") target_ = &term.value;
            if (k == "category") target_ = &term.category;
            if (k == "priority") target_ = &term.priority;
            if (k == "aliases") target_ = &term.aliases;
            if (k == "exactAliasesOnly") target_ = &term.exactAliasesOnly;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        if (auto* e = dynamic_cast<const Json::parse_error*>(&error)) throw *e;
        if (auto* e = dynamic_cast<const Json::out_of_range*>(&error)) throw *e;
        throw Json::other_error::create(501, error.what(), static_cast<const Json*>(nullptr));
    }

private:
    // Where the reader is: outside any kept value, a value is either a part
    // of the pack it keeps or skipped.
    enum class Level { start, root, terms, term, skipped };

    // A value that starts where the reader keeps one.
    bool keeping() const { return captured_.empty() && target_ != nullptr && level_ != Level::terms; }

    bool scalar(Json value) {
        if (!captured_.empty()) return add(std::move(value), false);
        if (level_ == Level::start) {
            out_.rootType = value.type_name();
            return true;
        }
        if (level_ == Level::terms) {
            out_.terms.emplace_back().type = value.type_name();
            return true;
        }
        if (keeping()) store(std::move(value));
        target_ = nullptr;
        return true;
    }

    bool open(Json container) {
        if (!captured_.empty()) return add(std::move(container), true);
        if (level_ == Level::start) {
            out_.rootType = container.type_name();
            return enter(container.is_object() ? Level::root : Level::skipped);
        }
        if (level_ == Level::terms) {
            out_.terms.emplace_back().type = container.type_name();
            return enter(container.is_object() ? Level::term : Level::skipped);
        }
        if (level_ == Level::root && target_ == &termsSlot_) {
            out_.termsType = container.type_name();
            out_.terms.clear();
            target_ = nullptr;
            return enter(container.is_array() ? Level::terms : Level::skipped);
        }
        if (keeping()) {
            *target_ = std::move(container);
            captured_.push_back(&**target_);
            target_ = nullptr;
            return true;
        }
        target_ = nullptr;
        return enter(Level::skipped);
    }

    bool close() {
        if (!captured_.empty()) {
            captured_.pop_back();
            return true;
        }
        levels_.pop_back();
        level_ = levels_.empty() ? Level::start : levels_.back();
        return true;
    }

    bool enter(Level level) {
        levels_.push_back(level == Level::skipped || level_ == Level::skipped ? Level::skipped : level);
        level_ = levels_.back();
        return true;
    }

    void store(Json value) {
        if (target_ == &termsSlot_) {
            out_.termsType = value.type_name();
        } else {
            *target_ = std::move(value);
        }
    }

    bool add(Json value, bool container) {
        Json& parent = *captured_.back();
        Json* added;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            added = &parent.back();
        } else {
            added = &(parent[key_] = std::move(value));
        }
        if (container) captured_.push_back(added);
        return true;
    }

    PackFields& out_;
    Level level_ = Level::start;
    std::vector<Level> levels_;
    std::optional<Json>* target_ = nullptr;
    std::optional<Json> termsSlot_;   // marks the "terms" key; its value is read element by element
    std::vector<Json*> captured_;     // the kept value being filled, innermost last
    std::string key_;
};

// The first byte from `p` on that is not plain text inside a JSON string:
// a quote, a backslash, a control character or part of a multi-byte
// sequence. Eight bytes are tested at once: most keys end within the first
// eight.
inline const char* plainTextEnd(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        // A zero byte of x sets its high bit here; a byte above the first
        // zero may be set too, which a search for the lowest one ignores.
        auto zeroBytes = [](uint64_t x) { return (x - ones) & ~x & highs; };
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            const uint64_t stops = zeroBytes(word ^ (ones * '"')) | zeroBytes(word ^ (ones * '\\')) |
                                   ((word - ones * 0x20) & ~word & highs) | (word & highs);
            if (stops != 0) return p + std::countr_zero(stops) / 8;
            p += 8;
        }
    }
    while (p != end && static_cast<unsigned char>(*p) >= 0x20 && static_cast<unsigned char>(*p) < 0x80 &&
           *p != '"' && *p != '\\') {
        ++p;
    }
    return p;
}

// The first byte from `p` on that ends a stretch of a JSON string's text: a
// quote, a backslash or a control character. Sets `multiByteSeen` when the
// stretch, or at most the seven bytes after it, holds bytes of multi-byte
// sequences.
inline const char* quotedTextEnd(const char* p, const char* end, bool& multiByteSeen) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        auto zeroBytes = [](uint64_t x) { return (x - ones) & ~x & highs; };
        uint64_t seen = 0;
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            seen |= word;
            const uint64_t stops = zeroBytes(word ^ (ones * '"')) | zeroBytes(word ^ (ones * '\\')) |
                                   ((word - ones * 0x20) & ~word & highs);
            if (stops != 0) {
                multiByteSeen = multiByteSeen || (seen & highs) != 0;
                return p + std::countr_zero(stops) / 8;
            }
            p += 8;
        }
        multiByteSeen = multiByteSeen || (seen & highs) != 0;
    }
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c >= 0x80) multiByteSeen = true;
    }
    return p;
}

// The common case read directly: a pack of exactly the keys it defines, each
// once, in plain JSON. A full parser pays for every character and value
// several times over; this reads each byte once. Anything else (other or
// repeated keys, a wrong type, a malformed or unusual document) gives up,
// and the document is read again by the full reader, which then also throws
// the decoder's own errors.
class DirectReader {
public:
    // Into `terms`, which may come with room made ahead.
    DirectReader(std::string_view bytes, std::vector<CzechLanguagePack::Term>& terms)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()), terms_(terms) {}

    std::optional<CzechLanguagePack> read() {
        CzechLanguagePack pack;
        bool schema = false, version = false, terms = false;
        if (!next('{')) return std::nullopt;
        do {
            std::string storage;
            std::string_view key;
            if (!keyString(key, storage) || !next(':')) return std::nullopt;
            if (key == "schemaVersion" && !schema) {
                if (!integer(pack.schemaVersion)) return std::nullopt;
                schema = true;
            } else if (key == "version" && !version) {
                if (!string(pack.version)) return std::nullopt;
                version = true;
            } else if (key == "terms" && !terms) {
                if (!termList(terms_)) return std::nullopt;
                terms = true;
            } else {
                return std::nullopt;
            }
        } while (next(','));
        if (!next('}') || !schema || !version || !terms) return std::nullopt;
        skipSpace();
        if (p_ != end_) return std::nullopt;
        pack.terms = std::move(terms_);
        return pack;
    }

private:
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool next(char c) {
        skipSpace();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    bool termList(std::vector<CzechLanguagePack::Term>& out) {
        if (!next('[')) return false;
        // The shortest term, {"value":"","category":"","priority":0}, takes 39
        // bytes: room for as many as fit spares the list's regrowth, which
        // moves thousands of terms several times.
        if (out.capacity() == 0) {
            const auto fitting = static_cast<std::size_t>(end_ - p_) / 39 + 1;
            out.reserve(std::min(fitting, CzechLanguagePack::kMaxTerms + 1));
        }
        if (next(']')) return true;
        do {
            if (!term(out.emplace_back())) return false;
        } while (next(','));
        return next(']');
    }

    bool term(CzechLanguagePack::Term& term) {
        bool value = false, category = false, priority = false, aliases = false, exact = false;
        if (!next('{')) return false;
        do {
            std::string storage;
            std::string_view key;
            if (!keyString(key, storage) || !next(':')) return false;
            if (key == "value" && !value) {
                if (!string(term.value)) return false;
                value = true;
            } else if (key == "category" && !category) {
                if (!string(term.category)) return false;
                category = true;
            } else if (key == "priority" && !priority) {
                if (!number(term.priority)) return false;
                priority = true;
            } else if (key == "aliases" && !aliases) {
                if (!aliasList(term.aliases)) return false;
                aliases = true;
            } else if (key == "exactAliasesOnly" && !exact) {
                if (!optionalBoolean(term.exactAliasesOnly)) return false;
                exact = true;
            } else {
                return false;
            }
        } while (next(','));
        return next('}') && value && category && priority;
    }

    // true, false, or null for false.
    bool optionalBoolean(bool& out) {
        skipSpace();
        for (std::string_view literal : {"true", "false", "null"}) {
            if (static_cast<std::size_t>(end_ - p_) >= literal.size() && std::string_view(p_, literal.size()) == literal) {
                p_ += literal.size();
                out = literal == "true";
                return true;
            }
        }
        return false;
    }

    bool aliasList(std::optional<std::vector<std::string>>& out) {
        skipSpace();
        if (end_ - p_ >= 4 && std::string_view(p_, 4) == "null") {
            p_ += 4;
            return true;
        }
        if (!next('[')) return false;
        out.emplace();
        if (next(']')) return true;
        do {
            if (!string(out->emplace_back())) return false;
        } while (next(','));
        return next(']');
    }

    // The extent of a JSON number, or nothing when none starts here.
    std::optional<std::string_view> numberToken(bool& integral) {
        skipSpace();
        const char* start = p_;
        const char* q = p_;
        auto digits = [&] {
            const char* from = q;
            while (q != end_ && *q >= '0' && *q <= '9') ++q;
            return q != from;
        };
        if (q != end_ && *q == '-') ++q;
        if (q == end_) return std::nullopt;
        if (*q == '0') {
            ++q;
        } else if (!digits()) {
            return std::nullopt;
        }
        integral = true;
        if (q != end_ && *q == '.') {
            ++q;
            if (!digits()) return std::nullopt;
            integral = false;
        }
        if (q != end_ && (*q == 'e' || *q == 'E')) {
            ++q;
            if (q != end_ && (*q == '+' || *q == '-')) ++q;
            if (!digits()) return std::nullopt;
            integral = false;
        }
        p_ = q;
        return std::string_view(start, static_cast<std::size_t>(q - start));
    }

    bool integer(int64_t& out) {
        bool integral = false;
        const auto token = numberToken(integral);
        if (!token || !integral) return false;
        const auto [at, error] = std::from_chars(token->data(), token->data() + token->size(), out);
        return error == std::errc() && at == token->data() + token->size();
    }

    // As the full reader reads it: an integer token as its integer (the
    // full reader's "-0" is zero), anything else as the nearest double.
    bool number(double& out) {
        bool integral = false;
        const auto token = numberToken(integral);
        if (!token) return false;
        if (integral) {
            int64_t value = 0;
            const auto [at, error] = std::from_chars(token->data(), token->data() + token->size(), value);
            if (error != std::errc() || at != token->data() + token->size()) return false;
            out = static_cast<double>(value);
            return true;
        }
        const auto [at, error] = std::from_chars(token->data(), token->data() + token->size(), out);
        return error == std::errc() && at == token->data() + token->size() && std::isfinite(out);
    }

    // A key, which is plain text nearly always: then a view of the bytes,
    // else decoded into `storage`. Thousands of keys are only compared.
    bool keyString(std::string_view& out, std::string& storage) {
        skipSpace();
        if (p_ != end_ && *p_ == '"') {
            const char* q = plainTextEnd(p_ + 1, end_);
            if (q != end_ && *q == '"') {
                out = std::string_view(p_ + 1, static_cast<std::size_t>(q - p_ - 1));
                p_ = q + 1;
                return true;
            }
        }
        if (!string(storage)) return false;
        out = storage;
        return true;
    }

    bool string(std::string& out) {
        if (!next('"')) return false;
        out.clear();
        // Copied in one piece up to the first escape, when there is one.
        const char* run = p_;
        while (true) {
            // Multi-byte sequences are checked apart, when the stretch holds any.
            bool multiByteSeen = false;
            const char* const stop = quotedTextEnd(p_, end_, multiByteSeen);
            if (stop == end_) return false;
            if (multiByteSeen) {
                while (p_ != stop) {
                    if (static_cast<unsigned char>(*p_) < 0x80) {
                        ++p_;
                    } else if (!multiByte()) {
                        return false;
                    }
                }
            }
            p_ = stop;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, static_cast<std::size_t>(p_ - run));
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (!escape(out)) return false;
            run = p_;
        }
    }

    // Past one well-formed UTF-8 sequence of two to four bytes.
    bool multiByte() {
        const auto* b = reinterpret_cast<const unsigned char*>(p_);
        const std::size_t left = static_cast<std::size_t>(end_ - p_);
        auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
            return i < left && b[i] >= low && b[i] <= high;
        };
        std::size_t length = 0;
        if (b[0] >= 0xC2 && b[0] <= 0xDF) {
            length = continuation(1) ? 2 : 0;
        } else if (b[0] >= 0xE0 && b[0] <= 0xEF) {
            const unsigned char low = b[0] == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = b[0] == 0xED ? 0x9F : 0xBF;
            length = continuation(1, low, high) && continuation(2) ? 3 : 0;
        } else if (b[0] >= 0xF0 && b[0] <= 0xF4) {
            const unsigned char low = b[0] == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = b[0] == 0xF4 ? 0x8F : 0xBF;
            length = continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
        }
        if (length == 0) return false;
        p_ += length;
        return true;
    }

    bool hex4(uint32_t& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            out <<= 4;
            if (c >= '0' && c <= '9') {
                out |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    bool escape(std::string& out) {
        ++p_;
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        uint32_t code = 0;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        char buffer[4];
        std::size_t length = 0;
        if (code < 0x80) {
            buffer[length++] = static_cast<char>(code);
        } else if (code < 0x800) {
            buffer[length++] = static_cast<char>(0xC0 | (code >> 6));
            buffer[length++] = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            buffer[length++] = static_cast<char>(0xE0 | (code >> 12));
            buffer[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            buffer[length++] = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            buffer[length++] = static_cast<char>(0xF0 | (code >> 18));
            buffer[length++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            buffer[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            buffer[length++] = static_cast<char>(0x80 | (code & 0x3F));
        }
        out.append(buffer, length);
        return true;
    }

    const char* p_;
    const char* end_;
    std::vector<CzechLanguagePack::Term>& terms_;
};

// Room for `count` entries, faulted in ahead of filling it.
std::vector<DictionaryEntry> entryStorage(std::size_t count) {
    std::vector<DictionaryEntry> out;
    out.reserve(count);
    prefault(out.data(), out.capacity() * sizeof(DictionaryEntry));
    return out;
}

// At least as many as the terms of a pack: each term is an object, and
// every object opens with a brace outside a string, which the root does too.
std::size_t termsAtMost(std::string_view bytes) {
    std::size_t braces = 0;
    const char* const end = bytes.data() + bytes.size();
    for (const char* at = bytes.data();
         (at = static_cast<const char*>(std::memchr(at, '{', static_cast<std::size_t>(end - at)))) != nullptr; ++at) {
        ++braces;
    }
    return std::min(braces > 0 ? braces - 1 : 0, CzechLanguagePack::kMaxTerms);
}

[[noreturn]] void missing(const char* key) {
    throw Json::out_of_range::create(403, std::string("key '") + key + "' not found", static_cast<const Json*>(nullptr));
}

const Json& member(const std::optional<Json>& field, const char* key) {
    if (!field) missing(key);
    return *field;
}

std::string stringMember(std::optional<Json>& field, const char* key) {
    const Json& value = member(field, key);
    if (!value.is_string()) typeFailure(value, std::string("\"") + key + "\" must be a string, but is " + value.type_name());
    return std::move(field->get_ref<std::string&>());
}

CzechLanguagePack::Term termFrom(TermFields& j) {
    if (j.type != "object") typeFailure(Json(), std::string("expected an object, but is ") + j.type);
    CzechLanguagePack::Term term;
    term.value = stringMember(j.value, "value");
    term.category = stringMember(j.category, "category");
    const Json& priority = member(j.priority, "priority");
    if (!priority.is_number()) typeFailure(priority, std::string("\"priority\" must be a number, but is ") + priority.type_name());
    term.priority = priority.get<double>();
    if (j.aliases && !j.aliases->is_null()) {
        Json& list = *j.aliases;
        if (!list.is_array()) typeFailure(list, std::string("\"aliases\" must be an array, but is ") + list.type_name());
        std::vector<std::string> aliases;
        aliases.reserve(list.size());
        for (auto& alias : list) {
            if (!alias.is_string()) typeFailure(alias, std::string("an alias must be a string, but is ") + alias.type_name());
            aliases.push_back(std::move(alias.get_ref<std::string&>()));
        }
        term.aliases = std::move(aliases);
    }
    if (j.exactAliasesOnly && !j.exactAliasesOnly->is_null()) {
        const Json& exact = *j.exactAliasesOnly;
        if (!exact.is_boolean()) {
            typeFailure(exact, std::string("\"exactAliasesOnly\" must be a boolean, but is ") + exact.type_name());
        }
        term.exactAliasesOnly = exact.get<bool>();
    }
    return term;
}

bool isValid(const CzechLanguagePack::Term& term) {
    // A character takes at least one byte, so only long values need counting.
    const bool shortEnough = term.value.size() <= CzechLanguagePack::kMaxValueCharacters ||
                             platform::text::graphemeCount(term.value) <= CzechLanguagePack::kMaxValueCharacters;
    return !term.value.empty() && shortEnough && std::isfinite(term.priority) &&
           term.value.find('\n') == std::string::npos;
}

// The full reader: any JSON, with the decoder's errors.
CzechLanguagePack readFully(std::string_view bytes) {
    PackFields fields;
    PackReader reader(fields);
    Json::sax_parse(bytes, &reader);
    if (fields.rootType != "object") typeFailure(Json(), "expected an object, but is " + fields.rootType);
    CzechLanguagePack pack;
    const Json& schema = member(fields.schemaVersion, "schemaVersion");
    if (!schema.is_number_integer()) typeFailure(schema, std::string("\"schemaVersion\" must be an integer, but is ") + schema.type_name());
    if (!fields.termsType) missing("terms");
    if (*fields.termsType != "array") typeFailure(Json(), "\"terms\" must be an array, but is " + *fields.termsType);
    pack.version = stringMember(fields.version, "version");
    pack.terms.reserve(fields.terms.size());
    for (auto& term : fields.terms) pack.terms.push_back(termFrom(term));
    if (schema.is_number_unsigned() && schema.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        throw Json::out_of_range::create(406, "\"schemaVersion\" does not fit", &schema);
    }
    pack.schemaVersion = schema.get<int64_t>();
    return pack;
}

}  // namespace

CzechLanguagePack CzechLanguagePack::decode(std::string_view bytes) {
    // Faulting in the terms' storage, drawing thousands of identifiers from
    // the kernel and faulting in the entries' storage take longer than making
    // the entries, so for a long pack they are done meanwhile, on a thread
    // that counts the terms ahead. The terms are given room for as many as
    // fit, the shortest taking 39 bytes.
    constexpr std::size_t kTermsForRoomAhead = 1000;
    std::vector<Term> terms;
    std::future<EntryRoom> room;
    // The bytes may be gone once this returns, so the thread counts the
    // terms first and says when it is done with them.
    std::future<void> counted;
    if (bytes.size() / 39 >= kTermsForRoomAhead) {
        terms.reserve(std::min(bytes.size() / 39 + 1, kMaxTerms + 1));
        std::promise<void> counting;
        counted = counting.get_future();
        room = std::async(std::launch::async, [bytes, storage = terms.data(), capacity = terms.capacity(),
                                               counting = std::move(counting)]() mutable {
            const std::size_t count = termsAtMost(bytes);
            counting.set_value();
            prefault(storage, capacity * sizeof(Term));
            std::vector<platform::Uuid> ids = platform::Uuid::random(count);
            return EntryRoom{std::move(ids), entryStorage(count)};
        });
    }
    std::optional<CzechLanguagePack> direct = DirectReader(bytes, terms).read();
    // The full reader's terms are stored elsewhere: the thread finishes with
    // the room given here before it goes.
    if (!direct && room.valid()) room.wait();
    CzechLanguagePack pack = direct ? std::move(*direct) : readFully(bytes);
    if (pack.schemaVersion != 1 || pack.version.empty() || pack.terms.empty() || pack.terms.size() > kMaxTerms) {
        throw TavrinError::message(kInvalidPack);
    }
    for (const auto& term : pack.terms) {
        if (!isValid(term)) throw TavrinError::message(kInvalidPack);
    }
    if (counted.valid()) counted.wait();
    pack.ahead_.room = std::move(room);
    return pack;
}

CzechLanguagePack CzechLanguagePack::bundled() { return bundled(CoreResources::bundle()); }

CzechLanguagePack CzechLanguagePack::bundled(const ResourceBundle& bundle) {
    auto url = bundle.url("czech-language-pack", "json");
    if (!url) throw TavrinError::message(kMissingPack);
    const CoreResources::Mapped file(*url);
    return decode(file.bytes());
}

namespace {

template <typename Terms>
void addEntries(Terms& terms, const std::vector<platform::Uuid>& ids, std::vector<DictionaryEntry>& out) {
    constexpr bool moving = !std::is_const_v<Terms>;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        auto& term = terms[i];
        auto take = [](auto& text) -> decltype(auto) {
            if constexpr (moving) {
                return std::move(text);
            } else {
                return text;
            }
        };
        std::vector<std::string> aliases;
        if (term.aliases) aliases = take(*term.aliases);
        out.emplace_back(ids[i], take(term.value), std::move(aliases), take(term.category),
                         DictionaryEntry::Source::globalCzech, 0, 0, 1.0, term.priority, std::nullopt, true);
        out.back().exactAliasesOnly = term.exactAliasesOnly;
    }
}

}  // namespace

std::vector<DictionaryEntry> CzechLanguagePack::entries() const& {
    std::vector<DictionaryEntry> out = entryStorage(terms.size());
    addEntries(terms, platform::Uuid::random(terms.size()), out);
    return out;
}

std::vector<DictionaryEntry> CzechLanguagePack::entries() && {
    EntryRoom room;
    if (ahead_.room.valid()) room = ahead_.room.get();
    if (room.ids.size() < terms.size()) room.ids = platform::Uuid::random(terms.size());
    if (room.entries.capacity() < terms.size()) room.entries = entryStorage(terms.size());
    addEntries(terms, room.ids, room.entries);
    return std::move(room.entries);
}

}  // namespace velmar
