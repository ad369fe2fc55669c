#include "app/overlay/screenshot_files.h"

#include <gtest/gtest.h>

#include <set>

namespace velmar::overlay {
namespace {

std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    return local;
}

OverlayScreen screen(QRectF frame, std::optional<std::uint32_t> id) {
    OverlayScreen s;
    s.frame = frame;
    s.visibleFrame = frame;
    s.displayID = id;
    return s;
}

TEST(ScreenshotFilesTest, TheNameCarriesTheDateAndTimeWithFixedDigits) {
    struct Case {
        std::tm local;
        const char* name;
    };
    const Case cases[] = {
        {at(2025, 3, 7, 9, 5, 3), "Snímek obrazovky 2025-03-07 v 09.05.03.png"},
        {at(2025, 12, 31, 23, 59, 59), "Snímek obrazovky 2025-12-31 v 23.59.59.png"},
        {at(2026, 1, 1, 0, 0, 0), "Snímek obrazovky 2026-01-01 v 00.00.00.png"},
        // The year has as many digits as it needs.
        {at(987, 6, 5, 14, 3, 2), "Snímek obrazovky 987-06-05 v 14.03.02.png"},
        {at(12025, 6, 5, 14, 3, 2), "Snímek obrazovky 12025-06-05 v 14.03.02.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(screenshotFileName(c.local), c.name);
}

TEST(ScreenshotFilesTest, ANameTakenInTheSameSecondGetsTheNextNumber) {
    const std::filesystem::path folder = "/home/eva/Obrázky/Snímky obrazovky";
    const std::string base = "Snímek obrazovky 2025-03-07 v 09.05.03";
    struct Case {
        std::set<std::string> taken;
        std::string chosen;
    };
    const Case cases[] = {
        {{}, base + ".png"},
        {{base + ".png"}, base + " (2).png"},
        {{base + ".png", base + " (2).png"}, base + " (3).png"},
        // A gap is filled: the first free name wins.
        {{base + ".png", base + " (3).png"}, base + " (2).png"},
        // Another second's file is no clash.
        {{"Snímek obrazovky 2025-03-07 v 09.05.02.png"}, base + ".png"},
    };
    for (const Case& c : cases) {
        const auto file = screenshotFile(folder, at(2025, 3, 7, 9, 5, 3), [&](const std::filesystem::path& path) {
            EXPECT_EQ(path.parent_path(), folder);
            return c.taken.contains(path.filename().string());
        });
        EXPECT_EQ(file, folder / c.chosen);
    }
}

TEST(ScreenshotFilesTest, TheFolderIsTheSettingWithTheTildeExpandedElseTheFallback) {
    const std::filesystem::path home = "/home/eva";
    const std::filesystem::path fallback = "/home/eva/Obrázky/Snímky obrazovky";
    struct Case {
        std::optional<std::string> location;
        std::filesystem::path folder;
    };
    const Case cases[] = {
        {std::nullopt, fallback},
        {"", fallback},
        {"~/Pictures/Screens", "/home/eva/Pictures/Screens"},
        {"~", "/home/eva"},
        {"/media/disk/shots", "/media/disk/shots"},
        // Only a leading tilde is the home folder.
        {"/srv/~/shots", "/srv/~/shots"},
        // A missing folder is kept as it is; the capture fails there.
        {"/no/such/folder", "/no/such/folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.value_or("<none>"));
        EXPECT_EQ(screenshotFolder(c.location, home, fallback), c.folder);
    }
}

TEST(ScreenshotFilesTest, TheDisplayNumberIsThePositionInTheScreenList) {
    const std::vector<OverlayScreen> screens{screen({0, 0, 1440, 900}, 7), screen({1440, 0, 1920, 1080}, 9),
                                             screen({-1280, 0, 1280, 1024}, std::nullopt)};
    struct Case {
        std::optional<std::uint32_t> id;
        int number;
    };
    const Case cases[] = {{7, 1}, {9, 2}, {std::nullopt, 3}, {42, 1}};
    for (const Case& c : cases) EXPECT_EQ(screenshotDisplayNumber(screens, c.id), c.number);
    EXPECT_EQ(screenshotDisplayNumber({}, 7), 1);
}

TEST(ScreenshotFilesTest, TheCaptureAreaIsTheScreenInRootPixels) {
    // Global coordinates grow upward from the first screen's bottom left; the root grows down
    // from the top left of all screens together.
    const OverlayScreen laptop = screen({0, 0, 1440, 900}, 1);
    const OverlayScreen right = screen({1440, 0, 1920, 1080}, 2);  // bottoms aligned, its top higher
    const OverlayScreen above = screen({0, 900, 1280, 1024}, 3);
    const OverlayScreen left = screen({-1280, 0, 1280, 1024}, 4);
    struct Case {
        const char* name;
        std::vector<OverlayScreen> screens;
        QRectF frame;
        platform::CaptureArea area;
    };
    const Case cases[] = {
        {"one screen", {laptop}, laptop.frame, {0, 0, 1440, 900}},
        {"a taller screen to the right", {laptop, right}, right.frame, {1440, 0, 1920, 1080}},
        {"the first screen beside a taller one", {laptop, right}, laptop.frame, {0, 180, 1440, 900}},
        {"a screen above the first", {laptop, above}, laptop.frame, {0, 1024, 1440, 900}},
        {"the screen above", {laptop, above}, above.frame, {0, 0, 1280, 1024}},
        {"a screen to the left", {laptop, left}, laptop.frame, {1280, 124, 1440, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rootCaptureArea(c.screens, c.frame), c.area);
    }
}

}  // namespace
}  // namespace velmar::overlay
