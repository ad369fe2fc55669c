/*
 * Keeps the snippet list in memory and writes it whole as JSON after an edit, while the times of
 * last use live apart in the user defaults. An edit changes a copy of the list and hands it to
 * `setSnippets`, which emits only if something differs, and then calls `save`. Loading runs once,
 * in the constructor; if it fails, a flag turns later saves into no-ops while edits go on in
 * memory. Loading, saving and the checks in `upsert` share one error message, and a successful
 * save clears it.
 */
#include "app/stores/snippet_store.h"

#include <algorithm>
#include <memory>

#include <QVariantMap>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include "app/stores/app_data_folder.h"
#include "app/support/qt_text.h"
#include "app/stores/localized_compare.h"
#include "platform/json/json_date.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

constexpr std::string_view kLastUsedKey = "snippet-last-used";

// The range covers line feed, vertical tab, form feed and carriage return; the others are next
// line, line separator and paragraph separator.
bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Works on code points, since U+2028 takes three bytes in UTF-8. Spaces at the ends stay: "\n  a
// \n" gives "  a ".
std::string trimmingLineBreaks(std::string_view text) {
    const std::u32string scalars = platform::text::scalars(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && isLineBreak(scalars[begin])) ++begin;
    while (end > begin && isLineBreak(scalars[end - 1])) --end;
    return platform::text::fromScalars(std::u32string_view(scalars).substr(begin, end - begin));
}

bool containsLineBreak(std::string_view text) {
    const std::u32string scalars = platform::text::scalars(text);
    return std::any_of(scalars.begin(), scalars.end(), isLineBreak);
}

// The last uses by identifier text; anything but an object of numbers reads as none.
nlohmann::json lastUses(const UserDefaults& defaults) {
    const std::optional<nlohmann::json> stored = defaults.value(kLastUsedKey);
    if (!stored || !stored->is_object()) return nlohmann::json::object();
    // One value that is no number discards the whole object, so `lastUsedLabel` can read an entry
    // as a double and `markUsed` starts over from an empty object.
    for (const auto& [key, value] : stored->items()) {
        if (!value.is_number()) return nlohmann::json::object();
    }
    return *stored;
}

// The date in the Czech form that the platform's formatter picks for the skeleton.
std::string formatted(const char* skeleton, std::chrono::system_clock::time_point date,
                      const LocalCalendar& calendar) {
    const icu::Locale czech("cs_CZ");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(czech, status));
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    icu::SimpleDateFormat format(pattern, czech, status);
    // ICU calls do nothing once the status holds a failure, so this one check covers both the
    // pattern and the format.
    if (U_FAILURE(status)) return {};
    // The format takes ownership of the calendar and deletes it, hence `release`.
    format.adoptCalendar(calendar.makeIcuCalendar().release());
    icu::UnicodeString text;
    // `floor` rounds down before 1970 as well, where a cast would round towards zero: -0.5 ms
    // becomes -1.
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
    format.format(static_cast<UDate>(millis), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

SnippetStore::SnippetStore(UserDefaults& defaults, const platform::Clock& clock, LocalCalendar calendar,
                           std::filesystem::path directory, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      clock_(clock),
      calendar_(std::move(calendar)),
      file_(directory / "snippets.json") {
    // Signals emitted while loading come before a caller can connect, so the loaded state has to
    // be read from the getters.
    load();
}

std::filesystem::path SnippetStore::defaultDirectory() { return appDataFolder(mainBundleIdentifier()); }

std::filesystem::path SnippetStore::fileURL() { return defaultDirectory() / "snippets.json"; }

void SnippetStore::load() {
    // A missing file is an ordinary empty start: no error, and the first save may create it.
    if (!file_.exists()) return;
    try {
        const nlohmann::json list = file_.readJson();
        // Sends valid JSON of another shape, such as an object, to the same catch as broken JSON.
        if (!list.is_array()) throw nlohmann::json::type_error::create(302, "the snippets are no array", &list);
        // Collected apart, so that one element that doesn't convert leaves `snippets_` empty
        // rather than half filled.
        std::vector<Snippet> snippets;
        for (const nlohmann::json& object : list) snippets.push_back(object.get<Snippet>());
        setSnippets(std::move(snippets));
    } catch (const std::exception&) {
        loadFailed_ = true;
        setError(std::string(loadFailedMessage));
    }
}

void SnippetStore::save() {
    // Returns without clearing the error, as nothing was written.
    if (loadFailed_) return;
    try {
        file_.write(nlohmann::json(snippets_).dump());
        setError(std::nullopt);
    } catch (const std::exception&) {
        // The change stays in memory, and the next save that succeeds writes it with the rest of
        // the list.
        setError(std::string(saveFailedMessage));
    }
}

// The iterator points into the vector passed in and goes stale once that vector grows.
std::vector<Snippet>::iterator SnippetStore::findTrigger(std::vector<Snippet>& snippets, std::string_view trigger) {
    return std::find_if(snippets.begin(), snippets.end(),
                        [&](const Snippet& s) { return localizedCaseInsensitiveEquals(s.trigger, trigger); });
}

void SnippetStore::upsert(std::string_view trigger, std::string_view expansion, Snippet::Mode mode, bool tolerant,
                          bool editing) {
    const std::string cleanTrigger = platform::text::trimmingWhitespaceAndNewlines(trigger);
    const std::string cleanExpansion = trimmingLineBreaks(expansion);
    // Lengths are taken after trimming and in graphemes, so an emoji joined from seven code points
    // counts as one character.
    const std::size_t triggerLength = platform::text::graphemeCount(cleanTrigger);
    const std::size_t expansionLength = platform::text::graphemeCount(cleanExpansion);
    // A line break still in the trigger lies inside it, as the ends are trimmed. An expansion may
    // span lines, so only its length is checked.
    if (triggerLength < 1 || triggerLength > maxTriggerCharacters || containsLineBreak(cleanTrigger) ||
        expansionLength < 1 || expansionLength > maxExpansionCharacters) {
        setError(std::string(invalidMessage));
        return;
    }
    std::vector<Snippet> snippets = snippets_;
    // The identifier and the stored spelling stay: "ČAU" updates "Čau" without renaming it.
    if (auto found = findTrigger(snippets, cleanTrigger); found != snippets.end()) {
        found->expansion = cleanExpansion;
        found->mode = mode;
        found->tolerant = tolerant;
        // `editing` matters only for a snippet that was found; a new one starts enabled either
        // way.
        if (!editing) found->enabled = true;
    } else {
        snippets.emplace_back(platform::Uuid::random(), cleanTrigger, cleanExpansion, mode, true, tolerant);
    }
    setSnippets(std::move(snippets));
    save();
}

void SnippetStore::toggleEnabled(platform::Uuid id) {
    std::vector<Snippet> snippets = snippets_;
    auto found = std::find_if(snippets.begin(), snippets.end(), [&](const Snippet& s) { return s.id == id; });
    // Leaves before the save, whereas `deleteSnippet` writes the file even if nothing matched.
    if (found == snippets.end()) return;
    found->enabled = !found->enabled;
    setSnippets(std::move(snippets));
    save();
}

void SnippetStore::deleteSnippet(platform::Uuid id) {
    std::vector<Snippet> snippets = snippets_;
    std::erase_if(snippets, [&](const Snippet& s) { return s.id == id; });
    setSnippets(std::move(snippets));
    save();
}

// Rows skip the trimming and limits of `upsert`. A row is looked up in the copy that earlier rows
// have already changed, so two new rows that differ only in case end as one snippet with the later
// row's text. One save covers the batch.
void SnippetStore::upsertSynced(const std::vector<SyncedSnippet>& rows) {
    if (rows.empty()) return;
    std::vector<Snippet> snippets = snippets_;
    for (const SyncedSnippet& row : rows) {
        const Snippet::Mode mode = fromRaw<Snippet::Mode>(row.mode).value_or(Snippet::Mode::standalone);
        if (auto found = findTrigger(snippets, row.trigger); found != snippets.end()) {
            found->expansion = row.expansion;
            found->mode = mode;
            // `tolerant` isn't touched here, so the local choice survives a sync; a snippet added
            // below starts tolerant.
            found->enabled = row.enabled;
        } else {
            snippets.emplace_back(platform::Uuid::random(), row.trigger, row.expansion, mode, row.enabled, true);
        }
    }
    setSnippets(std::move(snippets));
    save();
}

void SnippetStore::removeSynced(const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    std::vector<Snippet> snippets = snippets_;
    std::erase_if(snippets, [&](const Snippet& s) {
        // Only the stored trigger is lowered and the match is exact, so keys must come in lower
        // case: "šéf" removes "Šéf", "PODPIS" removes nothing.
        return std::find(keys.begin(), keys.end(), platform::text::lowercased(s.trigger)) != keys.end();
    });
    setSnippets(std::move(snippets));
    save();
}

void SnippetStore::markUsed(const std::vector<platform::Uuid>& ids) {
    if (ids.empty()) return;
    nlohmann::json uses = lastUses(defaults_);
    const double now = platform::secondsSince1970(clock_.wallNow());
    // The identifiers of one call share one time, and an earlier time is replaced.
    for (const platform::Uuid& id : ids) uses[id.uuidString()] = now;
    defaults_.setValue(kLastUsedKey, std::move(uses));
}

std::string SnippetStore::lastUsedLabel(const platform::Uuid& id) const {
    const nlohmann::json uses = lastUses(defaults_);
    auto it = uses.find(id.uuidString());
    if (it == uses.end()) return "zatím nikdy nepoužito";
    const auto date = platform::dateFromSecondsSince1970(it->get<double>());
    const auto now = clock_.wallNow();
    const std::string time = formatted("jm", date, calendar_);
    if (calendar_.isSameDay(date, now)) return "naposledy dnes v " + time;
    // Asks the calendar for the day before instead of going back 24 hours: in Prague at 0:30 on 31
    // March 2025, 24 hours earlier is 23:30 on the 29th, since the 30th has only 23 hours.
    if (auto yesterday = calendar_.addingDays(now, -1); yesterday && calendar_.isSameDay(date, *yesterday)) {
        return "naposledy včera v " + time;
    }
    return "naposledy " + formatted("dMMM", date, calendar_);
}

// Built anew for each read, so a view has to read again after `snippetsChanged`.
QVariantList SnippetStore::snippetsForView() const {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(snippets_.size()));
    for (const Snippet& snippet : snippets_) {
        list.push_back(QVariantMap{
            {"id", toQString(snippet.id.uuidString())},
            {"trigger", toQString(snippet.trigger)},
            {"expansion", toQString(snippet.expansion)},
            {"mode", toQString(rawValue(snippet.mode))},
            {"enabled", snippet.enabled},
            {"tolerant", snippet.tolerant},
        });
    }
    return list;
}

QString SnippetStore::errorText() const { return error_ ? toQString(*error_) : QString(); }

void SnippetStore::setSnippets(std::vector<Snippet> snippets) {
    // An edit that leaves the list equal emits nothing, though its caller still goes on to save.
    if (snippets == snippets_) return;
    snippets_ = std::move(snippets);
    emit snippetsChanged();
}

void SnippetStore::setError(std::optional<std::string> error) {
    if (error == error_) return;
    error_ = std::move(error);
    emit errorChanged();
}

}  // namespace velmar
