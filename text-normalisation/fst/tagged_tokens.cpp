/*
 * Parses tagged-token text into a tree of fields and writes such a tree back as a list of
 * candidate texts. Parsing is recursive descent: a single cursor is passed by reference through
 * the levels, so a parent resumes exactly where its child stopped. Writing permutes field
 * positions rather than the fields themselves, and combines each ordering with the candidates of
 * the nested lists, so the result grows factorially with the length of a list. A `preserve_order`
 * key in a list limits that list to one ordering.
 */
#include "text-normalisation/fst/tagged_tokens.h"

#include "text-normalisation/unicode_text.h"

#include <utility>

namespace textproc::fst {

Val Val::make_text(std::string text) {
    // A new Val holds the variant's first alternative, an empty text, until a factory assigns the
    // real value.
    Val v;
    v.value_ = std::move(text);
    return v;
}

Val Val::make_nested(std::vector<Field> children) {
    Val v;
    v.value_ = std::move(children);
    return v;
}

Val Val::make_preserve_order() {
    Val v;
    v.value_ = PreserveOrder{};
    return v;
}

Val::Kind Val::kind() const {
    // The cases follow the order of the alternatives in the declaration of `value_`; reordering
    // them there means changing this switch too.
    switch (value_.index()) {
    case 0: return Kind::text;
    case 1: return Kind::nested;
    default: return Kind::preserve_order;
    }
}

const std::string& Val::text() const { return std::get<std::string>(value_); }

const std::vector<Field>& Val::children() const { return std::get<std::vector<Field>>(value_); }

// Values of different kinds are unequal even when both are empty. Nested lists compare field by
// field, in order, through Field::operator==.
bool Val::operator==(const Val& other) const { return value_ == other.value_; }

bool Field::operator==(const Field& other) const {
    return key == other.key && value == other.value;
}

namespace {

// The parser matches this key to create the marker, while serialize_candidates looks for the key
// alone and not for the kind of value.
constexpr std::string_view kPreserveOrderKey = "preserve_order";

// A cursor over the scalars of the tagged text; `at` looks ahead without moving.
class Cursor {
public:
    // `pos` is a byte offset, and the cursor holds only a view, so the text must outlive it.
    Cursor(std::string_view text, std::size_t pos) : text_(text), pos_(pos) {}

    bool at_end() const { return pos_ >= text_.size(); }
    std::size_t pos() const { return pos_; }

    // Decodes on a copy of the position. Callers check at_end() first, since there must be a
    // scalar to read.
    char32_t peek() const {
        std::size_t p = pos_;
        return next_scalar(text_, p);
    }

    // The scalar after the next one, or nothing (0 with `exists` false) at the end.
    char32_t peek_second(bool& exists) const {
        // Also needs a scalar at the cursor. `exists` tells the end of the text apart from a real
        // zero scalar.
        std::size_t p = pos_;
        next_scalar(text_, p);
        exists = p < text_.size();
        return exists ? next_scalar(text_, p) : 0;
    }

    // Moves past the next scalar and returns its bytes as they stand in the text.
    std::string_view advance() {
        const std::size_t start = pos_;
        next_scalar(text_, pos_);
        return text_.substr(start, pos_ - start);
    }

    // Moves only on a match. Callers that ignore the result use it for a character that may be
    // absent.
    bool consume(char32_t c) {
        if (at_end() || peek() != c) return false;
        advance();
        return true;
    }

    void skip_white_space() {
        while (!at_end() && is_white_space(peek())) advance();
    }

    // The result may be empty; parse_level relies on that to notice that no key starts here.
    template <typename Pred>
    std::string_view take_while(Pred pred) {
        const std::size_t start = pos_;
        while (!at_end() && pred(peek())) advance();
        return text_.substr(start, pos_ - start);
    }

private:
    std::string_view text_;
    std::size_t pos_;
};

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool is_key_char(char32_t c) { return is_ascii_letter(c) || (c >= U'0' && c <= U'9') || c == U'_'; }

// After the colon: an optional opening quote, then everything up to a quote that is followed by
// a space or the end. Quotes inside a value ("5"" of rain") stay part of it.
std::string read_text_value(Cursor& cur) {
    std::string value;
    if (cur.at_end()) return value;
    cur.consume(U'"');
    // With or without an opening quote the same rule ends the value, so `a: 1 b: "2"` gives the
    // single value `1 b: "2`: the quote before 2 is kept and the last one closes.
    while (!cur.at_end()) {
        if (cur.peek() == U'"') {
            bool exists = false;
            const char32_t after = cur.peek_second(exists);
            // Only a plain space counts here; a quote before a tab or a line break stays in the
            // value.
            if (!exists || after == U' ') {
                cur.advance();
                return value;
            }
        }
        value += cur.advance();
    }
    return value;
}

// Reads one list of fields and stops in front of a closing brace without taking it. The nested
// branch below consumes that brace for its child, while at the top level it is left for the caller
// of parse_fields.
std::vector<Field> parse_level(Cursor& cur) {
    std::vector<Field> fields;
    for (;;) {
        cur.skip_white_space();
        if (cur.at_end() || cur.peek() == U'}') return fields;
        std::string key(cur.take_while(is_key_char));
        // The cursor stays on the character that cannot start a key. Each enclosing level then
        // finds no brace to consume, meets the same character and returns as well, so parsing ends
        // as a whole. A pass that does not return here has read at least one key character, so the
        // loop always advances.
        if (key.empty()) return fields;
        cur.skip_white_space();
        // Tested before the colon, because otherwise the marker's `true` would be read as a text
        // value running on to the next closing quote.
        if (key == kPreserveOrderKey) {
            cur.consume(U':');
            cur.skip_white_space();
            cur.take_while(is_ascii_letter);  // normally "true"; the value is not kept
            fields.push_back({std::move(key), Val::make_preserve_order()});
        } else if (cur.consume(U':')) {
            cur.skip_white_space();
            fields.push_back({std::move(key), Val::make_text(read_text_value(cur))});
        } else {
            // Without a brace the key still takes the fields that follow as its children.
            cur.consume(U'{');
            std::vector<Field> children = parse_level(cur);
            cur.skip_white_space();
            // A missing closing brace is accepted, and the field keeps the children read so far.
            cur.consume(U'}');
            fields.push_back({std::move(key), Val::make_nested(std::move(children))});
        }
        if (cur.at_end()) return fields;
    }
}

// Every permutation of 0..n-1: each position in turn put in front of every ordering of the rest.
std::vector<std::vector<std::size_t>> index_orderings(const std::vector<std::size_t>& items) {
    // An empty list has one ordering, the empty one. Returning none would leave an empty nested
    // list without candidates and so wipe out those of its parent.
    if (items.size() < 2) return {items};
    std::vector<std::vector<std::size_t>> result;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::vector<std::size_t> rest = items;
        // Erasing keeps the rest in ascending order, which makes the result lexicographic. For {0,
        // 1, 2} and i = 1 the rest is {0, 2}, giving 1 0 2 and then 1 2 0.
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
        for (std::vector<std::size_t>& tail : index_orderings(rest)) {
            tail.insert(tail.begin(), items[i]);
            result.push_back(std::move(tail));
        }
    }
    return result;
}

std::vector<std::vector<std::size_t>> index_orderings(std::size_t n) {
    std::vector<std::size_t> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = i;
    return index_orderings(items);
}

}  // namespace

std::vector<Field> parse_fields(std::string_view text, std::size_t& pos) {
    Cursor cur(text, pos);
    std::vector<Field> fields = parse_level(cur);
    pos = cur.pos();
    return fields;
}

std::vector<Field> parse_fields(std::string_view text) {
    std::size_t pos = 0;
    return parse_fields(text, pos);
}

// Copies every field into each ordering and, unlike serialize_candidates, gives a `preserve_order`
// key no special treatment.
std::vector<std::vector<Field>> field_orderings(const std::vector<Field>& fields) {
    std::vector<std::vector<Field>> result;
    for (const std::vector<std::size_t>& order : index_orderings(fields.size())) {
        std::vector<Field>& list = result.emplace_back();
        list.reserve(order.size());
        for (std::size_t i : order) list.push_back(fields[i]);
    }
    return result;
}

std::vector<std::string> serialize_candidates(const std::vector<Field>& fields) {
    bool preserve = false;
    // The marker counts wherever it stands in the list, not just at the front.
    for (const Field& f : fields) preserve = preserve || f.key == kPreserveOrderKey;

    std::vector<std::vector<std::size_t>> orderings;
    if (preserve) {
        orderings.emplace_back();
        for (std::size_t i = 0; i < fields.size(); ++i) orderings.back().push_back(i);
    } else {
        orderings = index_orderings(fields.size());
    }

    std::vector<std::string> result;
    for (const std::vector<std::size_t>& order : orderings) {
        // Starts with one empty prefix so that the first field has something to extend. Text and
        // marker fields lengthen each prefix in place; only nested fields can raise their number.
        std::vector<std::string> prefixes{std::string()};
        for (std::size_t i : order) {
            const Field& f = fields[i];
            switch (f.value.kind()) {
            case Val::Kind::text:
                for (std::string& p : prefixes) {
                    p += f.key;
                    p += ": \"";
                    p += f.value.text();
                    p += "\" ";
                }
                break;
            case Val::Kind::preserve_order:
                for (std::string& p : prefixes) {
                    p += f.key;
                    p += ": true ";
                }
                break;
            case Val::Kind::nested: {
                const std::vector<std::string> inner = serialize_candidates(f.value.children());
                std::vector<std::string> grown;
                grown.reserve(prefixes.size() * inner.size());
                // Pairs each prefix with each candidate of the child, so 2 prefixes and 2 inner
                // texts give 4. The inner loop runs fastest, which makes the last nested field
                // vary first.
                for (const std::string& p : prefixes) {
                    for (const std::string& s : inner) {
                        std::string c = p;
                        c += ' ';
                        c += f.key;
                        c += " { ";
                        c += s;
                        c += " } ";
                        grown.push_back(std::move(c));
                    }
                }
                prefixes = std::move(grown);
                break;
            }
            }
        }
        for (std::string& p : prefixes) result.push_back(std::move(p));
    }
    return result;
}

}  // namespace textproc::fst
