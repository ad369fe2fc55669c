/*
 * Loads Unicode data files, plain or bzip2-compressed, as lines, and offers helpers to cut those
 * lines into fields and turn hexadecimal code points into UTF-8.
 */
#include "tests/support/unicode_data_files.h"

#include <bzlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/text/text.h"

namespace testsupport {

namespace unicode_data_files {
namespace {

std::vector<std::string> linesOf(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> bzip2Lines(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    int status = BZ_OK;
    // If opening fails, the status is no longer BZ_OK: the loop is skipped and the result is
    // empty.
    BZFILE* bz = BZ2_bzReadOpen(&status, file, 0, 0, nullptr, 0);
    std::string text;
    char buffer[65536];
    while (status == BZ_OK) {
        // The call that reports BZ_STREAM_END can still deliver the last bytes, so they are
        // appended before the loop looks at the status.
        const int n = BZ2_bzRead(&status, bz, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
    // Kept now because BZ2_bzReadClose overwrites the status.
    const bool complete = status == BZ_STREAM_END;
    BZ2_bzReadClose(&status, bz);
    std::fclose(file);
    if (!complete) return {};
    std::istringstream in(text);
    return linesOf(in);
}

}  // namespace
}  // namespace unicode_data_files

std::vector<std::string> unicodeDataLines(const std::string& relativePath) {
    const std::string path = kUnicodeDataFolder + "/" + relativePath;
    if (relativePath.ends_with(".bz2")) return unicode_data_files::bzip2Lines(path);
    // A file that does not open yields no lines, so no separate check is needed.
    std::ifstream in(path);
    return unicode_data_files::linesOf(in);
}

// "0044 0307" becomes U+0044 and U+0307, which are the bytes 44 CC 87. A token that does not start
// as a hexadecimal number makes std::stoul throw.
std::string utf8OfHex(const std::string& field) {
    std::istringstream in(field);
    std::u32string scalars;
    std::string hex;
    while (in >> hex) scalars.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    return platform::text::fromScalars(scalars);
}

std::vector<std::string> splitFields(const std::string& line, char separator) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) out.push_back(field);
    return out;
}

}  // namespace testsupport
