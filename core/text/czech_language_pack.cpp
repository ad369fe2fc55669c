#include "core/text/czech_language_pack.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    std::optional<Json> value, category, priority, aliases;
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
    return term;
}

bool isValid(const CzechLanguagePack::Term& term) {
    // A character takes at least one byte, so only long values need counting.
    const bool shortEnough = term.value.size() <= CzechLanguagePack::kMaxValueCharacters ||
                             platform::text::graphemeCount(term.value) <= CzechLanguagePack::kMaxValueCharacters;
    return !term.value.empty() && shortEnough && std::isfinite(term.priority) &&
           term.value.find('\n') == std::string::npos;
}

}  // namespace

CzechLanguagePack CzechLanguagePack::decode(std::string_view bytes) {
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

    if (pack.schemaVersion != 1 || pack.version.empty() || pack.terms.empty() || pack.terms.size() > kMaxTerms) {
        throw TavrinError::message(kInvalidPack);
    }
    for (const auto& term : pack.terms) {
        if (!isValid(term)) throw TavrinError::message(kInvalidPack);
    }
    return pack;
}

CzechLanguagePack CzechLanguagePack::bundled() { return bundled(CoreResources::bundle()); }

CzechLanguagePack CzechLanguagePack::bundled(const ResourceBundle& bundle) {
    auto url = bundle.url("czech-language-pack", "json");
    if (!url) throw TavrinError::message(kMissingPack);
    return decode(CoreResources::read(*url));
}

std::vector<DictionaryEntry> CzechLanguagePack::entries() const {
    std::vector<DictionaryEntry> out;
    out.reserve(terms.size());
    const std::vector<platform::Uuid> ids = platform::Uuid::random(terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const Term& term = terms[i];
        out.emplace_back(ids[i], term.value, term.aliases.value_or(std::vector<std::string>{}),
                         term.category, DictionaryEntry::Source::globalCzech, 0, 0, 1.0, term.priority, std::nullopt,
                         true);
    }
    return out;
}

}  // namespace velmar
