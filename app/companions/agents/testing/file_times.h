/*
 * Sets a file's access and modification times to one given moment, with a failed assertion when
 * the system call fails.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

namespace velmar::agents::testing {

// Gives a fixture file the modification time the agents' files would carry.
inline void setModified(const std::filesystem::path& file, std::chrono::system_clock::time_point when) {
    const auto since = when.time_since_epoch();
    // Rounds toward the past so that the nanoseconds never turn negative: -0.25 s becomes -1 s
    // plus 750000000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const timespec stamp{static_cast<time_t>(seconds.count()),
                         static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
    const timespec both[2] = {stamp, stamp};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), both, 0), 0) << file;
}

}  // namespace velmar::agents::testing
