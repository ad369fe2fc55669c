#include "core/text/czech_language_pack.h"

#include <cmath>
#include <cstdint>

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

// Works on the document in place: decoding takes its strings out of it.
Json& member(Json& j, const char* key) {
    if (!j.is_object()) typeFailure(j, std::string("expected an object, but is ") + j.type_name());
    auto it = j.find(key);
    if (it == j.end()) throw Json::out_of_range::create(403, std::string("key '") + key + "' not found", &j);
    return *it;
}

std::string stringMember(Json& j, const char* key) {
    Json& value = member(j, key);
    if (!value.is_string()) typeFailure(value, std::string("\"") + key + "\" must be a string, but is " + value.type_name());
    return std::move(value.get_ref<std::string&>());
}

CzechLanguagePack::Term termFrom(Json& j) {
    CzechLanguagePack::Term term;
    term.value = stringMember(j, "value");
    term.category = stringMember(j, "category");
    const Json& priority = member(j, "priority");
    if (!priority.is_number()) typeFailure(priority, std::string("\"priority\" must be a number, but is ") + priority.type_name());
    term.priority = priority.get<double>();
    if (auto it = j.find("aliases"); it != j.end() && !it->is_null()) {
        if (!it->is_array()) typeFailure(*it, std::string("\"aliases\" must be an array, but is ") + it->type_name());
        std::vector<std::string> aliases;
        aliases.reserve(it->size());
        for (auto& alias : *it) {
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
    Json root = Json::parse(bytes);
    CzechLanguagePack pack;
    const Json& schema = member(root, "schemaVersion");
    if (!schema.is_number_integer()) typeFailure(schema, std::string("\"schemaVersion\" must be an integer, but is ") + schema.type_name());
    Json& terms = member(root, "terms");
    if (!terms.is_array()) typeFailure(terms, std::string("\"terms\" must be an array, but is ") + terms.type_name());
    pack.version = stringMember(root, "version");
    pack.terms.reserve(terms.size());
    for (auto& term : terms) pack.terms.push_back(termFrom(term));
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
