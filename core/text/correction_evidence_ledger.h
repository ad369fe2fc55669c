#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmar {

// Counts hand corrections of a term (a canonical form replacing a misheard
// alias) until the same pair has been seen often enough within 90 days. One
// correction alone is weak evidence: the user may have changed a word for a
// reason of the moment. A plain value; its owner serialises access.
class CorrectionEvidenceLedger {
public:
    using Date = std::chrono::system_clock::time_point;

    struct Observation {
        std::int64_t count = 0;  // the pair's count after this observation; 0 when nothing was recorded
        bool promoted = false;   // the pair reached its threshold with this observation

        bool operator==(const Observation&) const = default;
    };

    // Entries older than this are forgotten when the next observation is recorded.
    static constexpr std::chrono::seconds maximumAge{7'776'000};

    CorrectionEvidenceLedger() = default;

    // Records one observation of `alias` corrected to `canonical`. A pair is
    // promoted, and leaves the ledger, when its count reaches the larger of
    // `threshold` and 2. Empty texts or a canonical form equal to its alias
    // record nothing and leave the ledger exactly as it was.
    Observation observe(std::string_view canonical, std::string_view alias, std::int64_t threshold, Date now);

    void clear();
    // The number of pairs still waiting; reading it forgets nothing.
    std::int64_t pendingCount() const { return static_cast<std::int64_t>(evidence_.size()); }

    // The entry key of a pair: both texts folded without case and diacritics
    // under the Czech locale, joined by U+001F.
    static std::string pairKey(std::string_view canonical, std::string_view alias);

    bool operator==(const CorrectionEvidenceLedger&) const = default;

    // {"evidence": {<pair key>: {"canonical", "alias", "count", "lastObservedAt"}}},
    // the date in seconds since 2001-01-01. Every key is required when reading;
    // a missing key or a wrong type throws nlohmann::json exceptions.
    friend void to_json(nlohmann::json& j, const CorrectionEvidenceLedger& ledger);
    friend void from_json(const nlohmann::json& j, CorrectionEvidenceLedger& ledger);

private:
    struct Evidence {
        std::string canonical;  // as first observed, trimmed
        std::string alias;      // as first observed, trimmed
        std::int64_t count = 0;
        Date lastObservedAt;

        bool operator==(const Evidence&) const = default;
    };

    static nlohmann::json encode(const Evidence& evidence);
    static Evidence decode(const nlohmann::json& j);

    std::map<std::string, Evidence> evidence_;
};

}  // namespace velmar
