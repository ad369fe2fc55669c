#include "app/support/interface_font.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include <gtest/gtest.h>

#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

// The font comes from the distribution (scripts/install-deps); without it every view measures
// with another font, so its absence fails here rather than as cut labels elsewhere.
TEST(InterfaceFontTest, TheApplicationAndItsViewsDrawInTheInterfaceFont) {
    testing::OffscreenGuiApplication app;
    ASSERT_TRUE(applyInterfaceFont()) << "the font \"Inter\" is not installed";
    EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(), kInterfaceFontFamily);

    // A label that names no family, as the views' labels do.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nText { text: \"Nepovedlo se\" }", QUrl());
    std::unique_ptr<QObject> label(component.create());
    ASSERT_NE(label, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(QFontInfo(label->property("font").value<QFont>()).family(), kInterfaceFontFamily);
}

}  // namespace
}  // namespace velmar
