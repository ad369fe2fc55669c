/*
 * Turns account data into the texts and flags the account page shows. The functions keep no state
 * and take the current time and device ID as arguments, so equal input gives equal rows.
 * deviceRows builds on relativeDateText for each device's last-seen time; the profile lines and
 * the removal title stand alone.
 */
#include "app/settings/rules/account_page_rules.h"

#include <cmath>
#include <memory>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace velmar::settings::account {

// An empty string counts as missing. With only an e-mail, the address becomes the title and the
// subtitle falls back to the note, so it isn't shown twice.
ProfileLines profileLines(const std::optional<std::string>& displayName, const std::optional<std::string>& email) {
    const bool hasName = displayName && !displayName->empty();
    const bool hasEmail = email && !email->empty();
    ProfileLines lines;
    lines.title = hasName ? *displayName : hasEmail ? *email : "Přihlášeno";
    if (hasName && hasEmail) {
        lines.subtitle = *email;
        lines.subtitleIsEmail = true;
    } else {
        lines.subtitle = "Přihlášení platí, dokud se neodhlásíte.";
    }
    return lines;
}

// A date 330 s before now reaches the minute entry: floor(330 / 60) = 5, passed on as -5 minutes.
// Units are fixed lengths, not calendar steps, so 23 hours ago stays in hours even across
// midnight.
std::string relativeDateText(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                             const std::string& locale) {
    const double seconds = std::chrono::duration<double>(date - now).count();
    const double distance = std::abs(seconds);
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Largest first; the distance counts in whole units of the first that fits.
    static constexpr Unit units[] = {
        {365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH}, {7 * 86400.0, UDAT_REL_UNIT_WEEK},
        {86400.0, UDAT_REL_UNIT_DAY},        {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE},
    };
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double count = std::floor(distance);
    for (const Unit& candidate : units) {
        // The bound is inclusive: exactly 60 s is 1 minute, while 59.9 s matches no entry and
        // stays 59 seconds.
        if (distance >= candidate.seconds) {
            unit = candidate.unit;
            count = std::floor(distance / candidate.seconds);
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(locale.c_str()), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    // ICU reports failure through status; the caller then gets an empty string.
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    // The named form ("yesterday", "now") where the locale has one, else the numeric one.
    formatter.format(seconds < 0 ? -count : count, unit, text, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::vector<DeviceRow> deviceRows(const std::optional<AccountSnapshot>& snapshot, const std::string& currentDeviceID,
                                  std::chrono::system_clock::time_point now) {
    if (!snapshot || snapshot->devices.empty()) {
        return {DeviceRow{"", "laptopcomputer", "Tento počítač", "Zaregistruje se při načtení účtu.", false, false}};
    }
    // Needs the non-empty list ensured above, as back() on an empty vector is undefined.
    const std::string& lastID = snapshot->devices.back().id;
    std::vector<DeviceRow> rows;
    rows.reserve(snapshot->devices.size());
    for (const auto& device : snapshot->devices) {
        // If the current ID matches no device, every row is removable.
        const bool here = device.id == currentDeviceID;
        rows.push_back(DeviceRow{
            .id = device.id,
            .symbol = device.platform == "macos" ? "laptopcomputer" : "iphone",
            .title = device.name + (here ? " · tento počítač" : ""),
            .subtitle = "Velmar " + device.appVersion.value_or("–") + " · naposledy " +
                        relativeDateText(device.lastSeenAt, now, "cs_CZ"),
            .divider = device.id != lastID,
            .removable = !here,
        });
    }
    return rows;
}

std::string removalTitle(const std::optional<std::string>& deviceName) {
    return "Odpojit " + deviceName.value_or("zařízení") + "?";
}

}  // namespace velmar::settings::account
