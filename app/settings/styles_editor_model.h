#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariantList>

#include "app/settings/controller_pane_model.h"
#include "core/policies/dictation_style.h"
#include "core/policies/style_rule.h"
#include "platform/json/uuid.h"

namespace velmar {

namespace styleseditor {

// Rules name programs by window class or desktop-file id; xprop shows a window's class.
inline constexpr std::string_view kHintLead = "Třídu okna zjistíte příkazem ";
inline constexpr std::string_view kHintCommand = "xprop WM_CLASS";
inline constexpr std::string_view kHintTail = " a kliknutím do okna; tato aplikace: ";
inline constexpr std::string_view kBundlesPlaceholder =
    "Třídy oken nebo ID aplikací, oddělené čárkou (např. org.gnome.Evolution, jetbrains-*)";

// Counts only the rules that are switched on.
std::string rulesTitle(const std::vector<StyleRule>& rules);
std::string stylesTitle(std::size_t customStyles);
// A name and at least one list typed; whether the lists hold entries is for the add to decide.
bool canAddRule(std::string_view name, std::string_view bundles, std::string_view domains);
bool canAddStyle(std::string_view name, std::string_view instructions);

struct StyleChoice {
    std::string id;
    std::string name;
};
// The built-in styles in their order, then the custom ones as stored.
std::vector<StyleChoice> styleChoices(const std::vector<DictationStyle>& custom);
// The picker's row for a style id; none when no choice has it (the picker shows no selection).
std::optional<std::size_t> choiceIndex(const std::vector<StyleChoice>& choices, std::string_view id);

// The list with one rule changed; none when no rule has the id any more.
std::optional<std::vector<StyleRule>> withRuleEnabled(std::vector<StyleRule> rules, const platform::Uuid& id,
                                                      bool enabled);
std::optional<std::vector<StyleRule>> withRuleStyle(std::vector<StyleRule> rules, const platform::Uuid& id,
                                                    std::string styleID);

// The application in front, for the hint under the add controls; none without a bundle id.
std::optional<std::string> hintBundle(const std::optional<std::string>& frontmostBundle);

}  // namespace styleseditor

// The styles and rules editor over the controller's settings: the two switches, the rule rows,
// the custom styles and the fields being typed. Every change is a call on the settings model;
// the editor keeps only the typed text. Main thread only.
class StylesEditorModel : public ControllerPaneModel {
    Q_OBJECT
    Q_PROPERTY(QString rulesTitle READ rulesTitle NOTIFY changed)
    Q_PROPERTY(QString stylesTitle READ stylesTitle NOTIFY changed)
    Q_PROPERTY(bool styleRulesEnabled READ styleRulesEnabled WRITE setStyleRulesEnabled NOTIFY changed)
    Q_PROPERTY(bool readWebDomain READ readWebDomain WRITE setReadWebDomain NOTIFY changed)
    // {id, name, summary, enabled, styleID, styleIndex (-1: none)} per rule, in list order.
    Q_PROPERTY(QVariantList rules READ rules NOTIFY changed)
    // {id, name, instructions} per custom style, in stored order.
    Q_PROPERTY(QVariantList customStyles READ customStyles NOTIFY changed)
    // {id, name} per style that a picker offers.
    Q_PROPERTY(QVariantList styleChoices READ styleChoices NOTIFY changed)
    Q_PROPERTY(QString ruleName READ ruleName WRITE setRuleName NOTIFY changed)
    Q_PROPERTY(QString ruleBundles READ ruleBundles WRITE setRuleBundles NOTIFY changed)
    Q_PROPERTY(QString ruleDomains READ ruleDomains WRITE setRuleDomains NOTIFY changed)
    Q_PROPERTY(QString ruleStyleID READ ruleStyleID WRITE setRuleStyleID NOTIFY changed)
    Q_PROPERTY(int ruleStyleIndex READ ruleStyleIndex NOTIFY changed)
    Q_PROPERTY(QString styleName READ styleName WRITE setStyleName NOTIFY changed)
    Q_PROPERTY(QString styleInstructions READ styleInstructions WRITE setStyleInstructions NOTIFY changed)
    Q_PROPERTY(bool canAddRule READ canAddRule NOTIFY changed)
    Q_PROPERTY(bool canAddStyle READ canAddStyle NOTIFY changed)
    // The application in front when asked; "" hides the hint.
    Q_PROPERTY(QString hintBundle READ hintBundle NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit StylesEditorModel(QObject* parent = nullptr);

    QString rulesTitle() const;
    QString stylesTitle() const;
    bool styleRulesEnabled() const;
    void setStyleRulesEnabled(bool enabled);
    bool readWebDomain() const;
    void setReadWebDomain(bool enabled);
    QVariantList rules() const;
    QVariantList customStyles() const;
    QVariantList styleChoices() const;
    QString ruleName() const { return ruleName_; }
    void setRuleName(const QString& text);
    QString ruleBundles() const { return ruleBundles_; }
    void setRuleBundles(const QString& text);
    QString ruleDomains() const { return ruleDomains_; }
    void setRuleDomains(const QString& text);
    QString ruleStyleID() const { return ruleStyleID_; }
    void setRuleStyleID(const QString& id);
    int ruleStyleIndex() const;
    QString styleName() const { return styleName_; }
    void setStyleName(const QString& text);
    QString styleInstructions() const { return styleInstructions_; }
    void setStyleInstructions(const QString& text);
    bool canAddRule() const;
    bool canAddStyle() const;
    QString hintBundle() const;
    bool busy() const;

    Q_INVOKABLE void setRuleEnabled(const QString& ruleID, bool enabled);
    Q_INVOKABLE void setRuleStyle(const QString& ruleID, const QString& styleID);
    Q_INVOKABLE void removeRule(const QString& ruleID);
    // The typed rule; the three texts are emptied only when it was added.
    Q_INVOKABLE void addRule();
    Q_INVOKABLE void restoreDefaults();
    Q_INVOKABLE void removeStyle(const QString& styleID);
    // The typed style; both texts are emptied only when it was added or updated.
    Q_INVOKABLE void addStyle();

signals:
    void changed();

protected:
    void attach() override;

private:
    void setText(QString& field, const QString& text);

    QString ruleName_;
    QString ruleBundles_;
    QString ruleDomains_;
    QString ruleStyleID_;
    QString styleName_;
    QString styleInstructions_;
};

}  // namespace velmar
