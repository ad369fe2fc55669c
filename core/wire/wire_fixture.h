#pragma once

// Test-only: server messages recorded as JSON Lines, one message per line.

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {

inline std::vector<std::string> fixtureMessages(std::string_view name) {
    const std::string path = std::string(VELMAR_CORE_TESTDATA) + "/" + std::string(name);
    std::ifstream in(path);
    EXPECT_TRUE(in.is_open()) << "cannot open " << path;
    std::vector<std::string> messages;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) messages.push_back(line);
    }
    return messages;
}

}  // namespace velmar
