#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// How a toolkit counts text over AT-SPI. Qt gives offsets in UTF-16 units and takes the length of
// an insert in UTF-16 units; GTK and LibreOffice give offsets in characters (code points) and take
// the length of an insert in UTF-8 bytes. The accessibility attributes speak UTF-16 units.
struct AtspiTextUnits {
    bool utf16Offsets = false;

    // From the application's toolkit name ("Qt", "GAIL", "gtk", "VCL", ...).
    static AtspiTextUnits forToolkit(std::string_view toolkitName);

    // A toolkit offset into `text` as UTF-16 units, and back; clamped to the text.
    std::int64_t toUtf16(std::u16string_view text, std::int64_t offset) const;
    std::int64_t fromUtf16(std::u16string_view text, std::int64_t units) const;
    // The length argument of an insert of `inserted`.
    std::int64_t insertLength(std::string_view inserted) const;
    // How many toolkit offsets `inserted` spans.
    std::int64_t offsetLength(std::string_view inserted) const;
};

}  // namespace platform
