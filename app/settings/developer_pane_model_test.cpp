#include "app/settings/developer_pane_model.h"

#include <optional>
#include <string>
#include <vector>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/workspace/workspace_navigation.h"

namespace velmar {
namespace {

TEST(DeveloperPaneRules, ThePickerOffersEveryChoiceThatCanFireInDeclarationOrderUnderItsTitle) {
    const std::vector<std::pair<HotkeyChoice, std::string>> expected = {
        {HotkeyChoice::controlOptionSpace, "Ctrl Alt mezerník"},
        {HotkeyChoice::rightOption, "Pravý Alt"},
        {HotkeyChoice::rightCommand, "Pravá klávesa Super"},
        {HotkeyChoice::rightShift, "Pravý Shift"},
        {HotkeyChoice::leftControl, "Levý Ctrl"},
    };
    const auto options = developer::hotkeyOptions();
    ASSERT_EQ(options.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(options[i].choice, expected[i].first) << i;
        EXPECT_EQ(options[i].title, expected[i].second) << i;
    }
}

TEST(DeveloperPaneRules, TheStatusTextFollowsTheHotkeysState) {
    EXPECT_EQ(developer::hotkeyStatusText(true), "Globální klávesa je aktivní");
    EXPECT_EQ(developer::hotkeyStatusText(false), "Čekám na oprávnění");
}

TEST(DeveloperPaneRules, TheIdentifierLineNamesTheBundleOrAnEnDash) {
    const std::string command = "gsettings set org.gnome.desktop.interface toolkit-accessibility true";
    struct Case {
        std::optional<std::string> bundle;
        std::string lead;
    };
    const Case cases[] = {
        {"cz.tavrin.dictation.poc", "ID aplikace: cz.tavrin.dictation.poc · Přístupnost zapne: "},
        {"cz.tavrin.workspace-preview", "ID aplikace: cz.tavrin.workspace-preview · Přístupnost zapne: "},
        {std::nullopt, "ID aplikace: – · Přístupnost zapne: "},
        {"", "ID aplikace: – · Přístupnost zapne: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle.value_or("(none)"));
        const auto line = developer::identifierLine(c.bundle);
        EXPECT_EQ(line.lead, c.lead);
        EXPECT_EQ(line.command, command);
    }
}

TEST(DeveloperPaneRules, TheMarkupStylesOnlyTheCommandAndEscapesTheIdentifier) {
    const auto plain = developer::identifierMarkup(developer::identifierLine(std::string("cz.tavrin.dictation.poc")));
    EXPECT_EQ(plain.toStdString(),
              "ID aplikace: cz.tavrin.dictation.poc · Přístupnost zapne: <code>gsettings set org.gnome.desktop.interface toolkit-accessibility true</code>");
    const auto hostile = developer::identifierMarkup(developer::identifierLine(std::string("<b>x</b>&")));
    EXPECT_TRUE(hostile.startsWith(QStringLiteral("ID aplikace: &lt;b&gt;x&lt;/b&gt;&amp; · Přístupnost zapne: <code>")))
        << hostile.toStdString();
}

// The pane's model over a controller of fakes, with real settings in memory.
class DeveloperPaneModelTest : public controllertest::AppControllerHarness {
protected:
    DeveloperPaneModelTest() {
        make();
        model.setController(controller.get());
    }
    ~DeveloperPaneModelTest() override { setDeveloperActions({}); }

    DeveloperPaneModel model;
};

TEST_F(DeveloperPaneModelTest, OnAFirstLaunchTheMetricsAndTheFrequencyAreOnAndTheComparisonIsOff) {
    EXPECT_TRUE(model.metricsEnabled());
    EXPECT_FALSE(model.transcriptDiagnosticsEnabled());
    EXPECT_TRUE(model.frequencyEnabled());
    EXPECT_EQ(model.hotkey(), "rightOption");
    EXPECT_EQ(model.hotkeyIndex(), 1);
}

TEST_F(DeveloperPaneModelTest, EveryToggleWritesItsSettingAndFollowsChangesFromElsewhere) {
    struct Case {
        const char* key;
        void (DeveloperPaneModel::*set)(bool);
        bool (DeveloperPaneModel::*get)() const;
        bool (AppSettings::*stored)() const;
        void (AppSettings::*assign)(bool);
        void (DeveloperPaneModel::*changed)();
    };
    const Case cases[] = {
        {"metricsEnabled", &DeveloperPaneModel::setMetricsEnabled, &DeveloperPaneModel::metricsEnabled,
         &AppSettings::metricsEnabled, &AppSettings::setMetricsEnabled, &DeveloperPaneModel::metricsEnabledChanged},
        {"transcriptDiagnosticsEnabled", &DeveloperPaneModel::setTranscriptDiagnosticsEnabled,
         &DeveloperPaneModel::transcriptDiagnosticsEnabled, &AppSettings::transcriptDiagnosticsEnabled,
         &AppSettings::setTranscriptDiagnosticsEnabled, &DeveloperPaneModel::transcriptDiagnosticsEnabledChanged},
        {"frequencyEnabled", &DeveloperPaneModel::setFrequencyEnabled, &DeveloperPaneModel::frequencyEnabled,
         &AppSettings::frequencyEnabled, &AppSettings::setFrequencyEnabled, &DeveloperPaneModel::frequencyEnabledChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const bool before = (model.*c.get)();
        (model.*c.set)(!before);
        EXPECT_EQ((settings.get()->*c.stored)(), !before);
        ASSERT_FALSE(defaults.writes().empty());
        EXPECT_EQ(defaults.writes().back(), (settingstest::RecordingDefaults::Write{c.key, !before}));

        QSignalSpy spy(&model, c.changed);
        (settings.get()->*c.assign)(before);
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ((model.*c.get)(), before);
    }
}

TEST_F(DeveloperPaneModelTest, ChoosingAHotkeyStoresItsRawValueAndTheControllerInstallsIt) {
    settings->setHotkey(HotkeyChoice::rightShift);
    EXPECT_EQ(model.hotkey(), "rightShift");
    EXPECT_EQ(model.hotkeyIndex(), 3);

    QSignalSpy spy(&model, &DeveloperPaneModel::hotkeyChanged);
    model.setHotkey(QStringLiteral("controlOptionSpace"));
    EXPECT_EQ(settings->hotkey(), HotkeyChoice::controlOptionSpace);
    EXPECT_EQ(defaults.writes().back(), (settingstest::RecordingDefaults::Write{"hotkey", "controlOptionSpace"}));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(model.hotkeyIndex(), 0);

    // An unknown raw value changes nothing.
    defaults.clearWrites();
    model.setHotkey(QStringLiteral("capsLock"));
    EXPECT_EQ(settings->hotkey(), HotkeyChoice::controlOptionSpace);
    EXPECT_TRUE(defaults.writes().empty());
    // Nor does Fn, which this desktop never reports.
    model.setHotkey(QStringLiteral("fn"));
    EXPECT_EQ(settings->hotkey(), HotkeyChoice::controlOptionSpace);
    EXPECT_TRUE(defaults.writes().empty());
}

TEST_F(DeveloperPaneModelTest, RefreshingThePermissionsInstallsTheHotkeyOnlyOnceAllAreGranted) {
    accessibility.setTrusted(false);
    permissions->refresh();
    QSignalSpy spy(&model, &DeveloperPaneModel::hotkeyActiveChanged);

    model.refreshPermissions();
    EXPECT_FALSE(model.hotkeyActive());
    EXPECT_EQ(model.statusText(), "Čekám na oprávnění");
    EXPECT_EQ(spy.count(), 0);

    accessibility.setTrusted(true);
    model.refreshPermissions();
    EXPECT_TRUE(permissions->allGranted());
    EXPECT_TRUE(controller->hotkeyActive());
    EXPECT_TRUE(model.hotkeyActive());
    EXPECT_EQ(model.statusText(), "Globální klávesa je aktivní");
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(DeveloperPaneModelTest, TheButtonsReachTheInstalledWindowManagerAndRestart) {
    std::vector<std::string> calls;
    setDeveloperActions({
        .showLatencyWindow = [&] { calls.emplace_back("latency"); },
        .showWorkspace = [&](WorkspaceRoute route) { calls.push_back("workspace " + std::string(rawValue(route))); },
        .relaunch = [&] { calls.emplace_back("relaunch"); },
        .bundleIdentifier = "cz.tavrin.dictation.poc",
    });
    model.openLatencyDiagnostics();
    model.openHistory();
    model.relaunch();
    EXPECT_EQ(calls, (std::vector<std::string>{"latency", "workspace overview", "relaunch"}));
    EXPECT_TRUE(model.identifierText().startsWith(QStringLiteral("ID aplikace: cz.tavrin.dictation.poc · ")));
}

TEST_F(DeveloperPaneModelTest, WithoutInstalledActionsTheButtonsDoNothingAndTheBundleIsUnknown) {
    model.openLatencyDiagnostics();
    model.openHistory();
    model.relaunch();
    EXPECT_TRUE(windows.shown.empty());
    EXPECT_EQ(model.identifierText().toStdString(),
              "ID aplikace: – · Přístupnost zapne: gsettings set org.gnome.desktop.interface toolkit-accessibility true");
}

TEST_F(DeveloperPaneModelTest, AnObjectThatIsNoControllerLeavesTheModelEmpty) {
    QObject other;
    model.setController(&other);
    EXPECT_EQ(model.controller(), nullptr);
    EXPECT_EQ(model.hotkey(), QString());
    EXPECT_FALSE(model.metricsEnabled());
    model.setMetricsEnabled(false);
    EXPECT_TRUE(settings->metricsEnabled());
}

}  // namespace
}  // namespace velmar
