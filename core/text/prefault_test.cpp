#include "core/text/prefault.h"

#include <cstdint>
#include <algorithm>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(Prefault, LeavesEveryBufferAsItWas) {
    // Buffers that span whole pages, lie within one, start or end inside a
    // page, or are empty; fresh ones read as zero, filled ones keep their bytes.
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{3 * 4096 + 17},
                                    std::size_t{1} << 20}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> fresh(bytes + 64);
        for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{63}}) {
            prefault(fresh.data() + offset, bytes);
        }
        EXPECT_EQ(std::count(fresh.begin(), fresh.end(), 0), static_cast<std::ptrdiff_t>(fresh.size()));

        std::vector<uint8_t> filled(bytes + 64);
        std::iota(filled.begin(), filled.end(), uint8_t{1});
        const std::vector<uint8_t> before = filled;
        for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{63}}) {
            prefault(filled.data() + offset, bytes);
        }
        EXPECT_EQ(filled, before);
    }
    prefault(nullptr, 0);
}

}  // namespace
}  // namespace velmar
