#include "platform/desktop/atspi/atspi_text_units.h"

#include <algorithm>
#include <string>

#include "platform/text/utf16_range.h"

namespace platform {

namespace {

bool isLead(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// UTF-16 units of the character at `at`: two for a whole surrogate pair.
std::int64_t unitsAt(std::u16string_view text, std::int64_t at) {
    return isLead(text[size_t(at)]) && at + 1 < std::int64_t(text.size()) ? 2 : 1;
}

}  // namespace

AtspiTextUnits AtspiTextUnits::forToolkit(std::string_view toolkitName) {
    const bool qt = toolkitName.size() >= 2 && (toolkitName[0] == 'Q' || toolkitName[0] == 'q') &&
                    (toolkitName[1] == 'T' || toolkitName[1] == 't');
    return AtspiTextUnits{qt};
}

std::int64_t AtspiTextUnits::toUtf16(std::u16string_view text, std::int64_t offset) const {
    const auto size = std::int64_t(text.size());
    if (utf16Offsets) return std::min(std::max<std::int64_t>(offset, 0), size);
    std::int64_t units = 0;
    for (std::int64_t characters = 0; characters < offset && units < size; ++characters) units += unitsAt(text, units);
    return units;
}

std::int64_t AtspiTextUnits::fromUtf16(std::u16string_view text, std::int64_t units) const {
    const auto size = std::int64_t(text.size());
    if (utf16Offsets) return std::min(std::max<std::int64_t>(units, 0), size);
    std::int64_t characters = 0;
    for (std::int64_t at = 0; at < units && at < size; ++characters) at += unitsAt(text, at);
    return characters;
}

std::int64_t AtspiTextUnits::insertLength(std::string_view inserted) const {
    return utf16Offsets ? utf16Length(inserted) : std::int64_t(inserted.size());
}

std::int64_t AtspiTextUnits::offsetLength(std::string_view inserted) const {
    const std::u16string units = platform::toUtf16(inserted);
    return fromUtf16(units, std::int64_t(units.size()));
}

}  // namespace platform
