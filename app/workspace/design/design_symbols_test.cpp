/*
 * Checks the stroke multiplier, the resource addresses of symbols, and the symbol set compiled
 * into the application. The last of these reads the resources themselves, so adding or copying a
 * drawing can fail it with no change to code.
 */
#include "app/workspace/design/design_symbols.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(SymbolsTest, StrokesWidenWithTheWeight) {
    // The last two weights lie outside 100 to 900 and have to give what the nearest end gives.
    const std::pair<int, double> cases[] = {
        {400, 1.0}, {500, 1.15}, {600, 1.3}, {700, 1.45}, {900, 1.75}, {300, 0.85}, {0, 0.55}, {1000, 1.75},
    };
    for (const auto& [weight, scale] : cases) EXPECT_DOUBLE_EQ(symbolStrokeScale(weight), scale) << weight;
}

TEST(SymbolsTest, NamedSymbolsAreResourcesOfTheDesignModule) {
    EXPECT_EQ(symbolSource("xmark"), "qrc:/qt/qml/Velmar/Design/symbols/xmark.svg");
    EXPECT_EQ(symbolSource(""), "");
    // Dropping the first three characters turns "qrc:/qt" into ":/qt", the form of a resource path
    // that QFile opens.
    for (const char* name : {"checkmark", "xmark", "chevron.right"})
        EXPECT_TRUE(QFile::exists(symbolSource(name).mid(3))) << name;
}

// One set for the whole application: no drawing twice, and no module keeps a set of its own.
TEST(SymbolsTest, EveryDrawingIsInTheSharedSetOnce) {
    QDir set(":/qt/qml/Velmar/Design/symbols");
    const QStringList files = set.entryList({"*.svg"}, QDir::Files);
    ASSERT_GT(files.size(), 50);
    QSet<QByteArray> drawings;
    for (const QString& file : files) {
        QFile svg(set.filePath(file));
        ASSERT_TRUE(svg.open(QIODevice::ReadOnly)) << file.toStdString();
        // Compares the bytes of the files, so two drawings that differ only in spacing count as
        // different.
        const QByteArray hash = QCryptographicHash::hash(svg.readAll(), QCryptographicHash::Sha256);
        EXPECT_FALSE(drawings.contains(hash)) << file.toStdString() << " draws what another file draws";
        drawings.insert(hash);
    }
    for (const char* module : {"Overlay", "Workspace", "Settings", "Library", "Insights", "Onboarding", "Companions"})
        EXPECT_FALSE(QDir(QStringLiteral(":/qt/qml/Velmar/%1/symbols").arg(module)).exists()) << module;
}

}  // namespace
}  // namespace velmar
