#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/account/account_snapshot.h"

namespace velmar::settings::account {

// The two lines of the profile card once the snapshot is there.
struct ProfileLines {
    std::string title;
    std::string subtitle;
    // The subtitle is the signed-in e-mail (13 px), not the note (12 px).
    bool subtitleIsEmail = false;
};
ProfileLines profileLines(const std::optional<std::string>& displayName, const std::optional<std::string>& email);

// One row of the devices group.
struct DeviceRow {
    std::string id;
    std::string symbol;
    std::string title;
    std::string subtitle;
    bool divider = false;
    // Has the "Odpojit" button: every device but this Mac.
    bool removable = false;
    bool operator==(const DeviceRow&) const = default;
};

// "před 5 minutami", "včera", "now" …: the distance from `now` to `date` in the largest whole unit,
// named where the locale has a name for it, in wide units.
std::string relativeDateText(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                             const std::string& locale);

// The rows of the devices group in the snapshot's order; the stand-in "Tento počítač" row while no
// snapshot or an empty list is there. The relative times are Czech whatever the system's locale,
// as every other word of the row.
std::vector<DeviceRow> deviceRows(const std::optional<AccountSnapshot>& snapshot, const std::string& currentDeviceID,
                                  std::chrono::system_clock::time_point now);

// The confirmation's title for the device waiting for it (none: "zařízení").
std::string removalTitle(const std::optional<std::string>& deviceName);

}  // namespace velmar::settings::account
