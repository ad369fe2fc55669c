/*
 * Counts repeated sightings of a corrected pair in a map keyed by the two folded texts, and turns
 * that map into JSON and back. An observation runs in a fixed order: refuse, age, look up, count,
 * then either drop the pair as promoted or store it again. The JSON functions pass each entry
 * through encode and decode and carry the map keys over as they stand.
 */
#include "core/text/correction_evidence_ledger.h"

#include <algorithm>
#include <utility>

#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"
#include "platform/numeric/saturating.h"
#include "platform/text/text.h"

namespace velmar {

CorrectionEvidenceLedger::Observation CorrectionEvidenceLedger::observe(std::string_view canonical,
                                                                        std::string_view alias,
                                                                        std::int64_t threshold, Date now) {
    const std::string c = platform::text::trimmingWhitespaceAndNewlines(canonical);
    const std::string a = platform::text::trimmingWhitespaceAndNewlines(alias);
    // Compared in NFC but with case kept: ‹praha› to ‹Praha› goes on to be counted, two encodings
    // of the same ‹á› do not. Returning before the ageing is what leaves a refused call without
    // effect.
    if (c.empty() || a.empty() || platform::text::normalizedNFC(c) == platform::text::normalizedNFC(a)) {
        return {};
    }

    // Ageing happens only here, so that reading the ledger never changes it.
    std::erase_if(evidence_, [&](const auto& entry) { return entry.second.lastObservedAt < now - maximumAge; });

    const std::string key = pairKey(c, a);
    // Looked up after the ageing, which could otherwise erase the entry `it` points to. A pair
    // that has just aged out is not found and starts again at 1.
    auto it = evidence_.find(key);
    Evidence entry = it != evidence_.end() ? it->second : Evidence{c, a, 0, now};
    entry.count = platform::saturatingAdd<std::int64_t>(entry.count, 1);  // a stored count may sit at the limit
    entry.lastObservedAt = now;

    const bool promoted = entry.count >= std::max<std::int64_t>(threshold, 2);
    const std::int64_t count = entry.count;
    if (promoted) {
        if (it != evidence_.end()) evidence_.erase(it);
    } else {
        evidence_.insert_or_assign(key, std::move(entry));
    }
    return {count, promoted};
}

void CorrectionEvidenceLedger::clear() { evidence_ = {}; }

std::string CorrectionEvidenceLedger::pairKey(std::string_view canonical, std::string_view alias) {
    // The order matters: ‹a› for ‹b› and ‹b› for ‹a› are separate entries.
    std::string key = platform::text::foldedCzech(canonical);
    key += '\x1f';
    key += platform::text::foldedCzech(alias);
    return key;
}

nlohmann::json CorrectionEvidenceLedger::encode(const Evidence& evidence) {
    return {
        {"canonical", evidence.canonical},
        {"alias", evidence.alias},
        {"count", evidence.count},
        {"lastObservedAt", platform::referenceDateToJson(evidence.lastObservedAt)},
    };
}

CorrectionEvidenceLedger::Evidence CorrectionEvidenceLedger::decode(const nlohmann::json& j) {
    Evidence evidence;
    evidence.canonical = platform::requiredValue<std::string>(j, "canonical");
    evidence.alias = platform::requiredValue<std::string>(j, "alias");
    evidence.count = platform::requiredValue<std::int64_t>(j, "count");
    evidence.lastObservedAt =
        platform::dateFromSecondsSinceReferenceDate(platform::requiredValue<double>(j, "lastObservedAt"));
    return evidence;
}

void to_json(nlohmann::json& j, const CorrectionEvidenceLedger& ledger) {
    nlohmann::json entries = nlohmann::json::object();
    for (const auto& [key, evidence] : ledger.evidence_) entries[key] = CorrectionEvidenceLedger::encode(evidence);
    j = {{"evidence", std::move(entries)}};
}

void from_json(const nlohmann::json& j, CorrectionEvidenceLedger& ledger) {
    const auto entries = platform::requiredValue<nlohmann::json::object_t>(j, "evidence");
    // Decoded into a local map first, so an entry that throws leaves `ledger` unchanged. Stored
    // keys are not rebuilt from the texts.
    std::map<std::string, CorrectionEvidenceLedger::Evidence> evidence;
    for (const auto& [key, value] : entries) evidence.emplace(key, CorrectionEvidenceLedger::decode(value));
    ledger.evidence_ = std::move(evidence);
}

}  // namespace velmar
