#pragma once

#include <string>
#include <vector>

// The Unicode Character Database's files as the unicode-data package installs them, for tests
// that check text operations against Unicode's own data.
namespace testsupport {

inline const std::string kUnicodeDataFolder = "/usr/share/unicode";

// The lines of a file below the folder ("auxiliary/GraphemeBreakTest.txt"); a name ending in
// ".bz2" is decompressed. Empty when the file is missing or does not read completely.
std::vector<std::string> unicodeDataLines(const std::string& relativePath);

// "0044 0307" as UTF-8.
std::string utf8OfHex(const std::string& field);

// A line cut at every separator, empty fields kept.
std::vector<std::string> splitFields(const std::string& line, char separator);

}  // namespace testsupport
