#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The tagged-token text a classify grammar writes (tokens { k { a: "1" b: "2" } }), read into a
// tree of fields, and the verbaliser inputs built back from it: one text per ordering of the
// fields at every level, since a verbalize grammar accepts its fields in one order only.
namespace textproc::fst {

struct Field;

// The value of the `preserve_order` key; it carries nothing.
struct PreserveOrder {
    bool operator==(const PreserveOrder&) const = default;
};

// A field value: a text, an ordered list of nested fields, or the preserve-order marker.
class Val {
public:
    enum class Kind { text, nested, preserve_order };

    static Val make_text(std::string text);
    static Val make_nested(std::vector<Field> children);
    static Val make_preserve_order();

    Kind kind() const;
    bool is_text() const { return kind() == Kind::text; }
    bool is_nested() const { return kind() == Kind::nested; }
    bool is_preserve_order() const { return kind() == Kind::preserve_order; }

    // Throw std::bad_variant_access for a value of another kind.
    const std::string& text() const;
    const std::vector<Field>& children() const;

    bool operator==(const Val& other) const;

private:
    std::variant<std::string, std::vector<Field>, PreserveOrder> value_;
};

struct Field {
    std::string key;
    Val value;

    bool operator==(const Field& other) const;
};

// Reads fields from byte position `pos` (moved past what was read) until the text ends or an
// unconsumed "}" stands next. Never fails: malformed text gives fewer or odd fields.
std::vector<Field> parse_fields(std::string_view text, std::size_t& pos);

// The same from the first character; whatever follows an unmatched top-level "}" is ignored.
std::vector<Field> parse_fields(std::string_view text);

// Every permutation of `fields`, in lexicographic order of their positions (abc, acb, bac, ...).
std::vector<std::vector<Field>> field_orderings(const std::vector<Field>& fields);

// The verbaliser inputs for `fields`, in the order they are offered: all orderings at every
// level, except that a list holding a `preserve_order` key keeps its given order.
std::vector<std::string> serialize_candidates(const std::vector<Field>& fields);

}  // namespace textproc::fst
