#pragma once

#include <span>
#include <string_view>

namespace velmar {

// A macOS word or text and what a Linux user reads in its place.
struct LinuxWording {
    std::string_view macos;
    std::string_view onLinux;
};

// Every replacement the app's texts make for a macOS key, service or place, in one place. The
// wording test checks that no visible text still carries one of `macosTerms()` and that every
// Linux wording here is one the app shows.
std::span<const LinuxWording> linuxWordings();

// Words and glyphs that name a macOS key, service or place (whole words; the glyphs anywhere).
std::span<const std::string_view> macosTerms();

}  // namespace velmar
