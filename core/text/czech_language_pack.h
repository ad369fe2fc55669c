#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/dictionary_entry.h"
#include "core/wire/core_resources.h"
#include "platform/json/uuid.h"

namespace velmar {

// The global Czech term list shipped with the core: up to 5000 terms with
// categories, priorities and misheard forms. Read-only.
struct CzechLanguagePack {
    struct Term {
        std::string value;
        std::string category;
        double priority = 0;
        std::optional<std::vector<std::string>> aliases;
        // "exactAliasesOnly" (a boolean, may be missing or null): the term
        // matches only where an alias stands (‹seznam imejl›), never near
        // forms nor its own words (‹seznam email› is a list of e-mails).
        bool exactAliasesOnly = false;
    };

    int64_t schemaVersion = 0;
    std::string version;
    std::vector<Term> terms;

    static constexpr std::size_t kMaxTerms = 5000;
    static constexpr std::size_t kMaxValueCharacters = 80;

    // Decodes and validates a pack file. Bytes that are not the pack's JSON
    // throw the nlohmann::json exception unchanged; a pack that breaks a rule
    // throws TavrinError::message("Neplatná verze nebo obsah CzechLanguagePack.").
    static CzechLanguagePack decode(std::string_view bytes);

    // The pack from the core's resources. A missing resource throws
    // TavrinError::message("V aplikaci chybí CzechLanguagePack."), an
    // unreadable one the read error.
    static CzechLanguagePack bundled();
    static CzechLanguagePack bundled(const ResourceBundle& bundle);

    // The terms as entries of the source `globalCzech`, each with a new id on
    // every call; callers build them once and keep them.
    std::vector<DictionaryEntry> entries() const&;
    // The same, moving the terms' texts into the entries.
    std::vector<DictionaryEntry> entries() &&;

private:
    // What the entries of a long pack need besides its terms, made on a
    // thread of its own while the pack is decoded: their identifiers, drawn
    // from the kernel, and the list's storage, faulted in. The first
    // `entries() &&` takes them; a copy of the pack starts without, so no
    // two lists share an identifier.
    struct EntryRoom {
        std::vector<platform::Uuid> ids;
        std::vector<DictionaryEntry> entries;  // empty, with room for as many
    };
    class Ahead {
    public:
        Ahead() = default;
        Ahead(const Ahead&) {}
        Ahead(Ahead&&) = default;
        Ahead& operator=(const Ahead& other) {
            if (this != &other) room = {};
            return *this;
        }
        Ahead& operator=(Ahead&&) = default;

        std::future<EntryRoom> room;
    };
    Ahead ahead_;
};

}  // namespace velmar
