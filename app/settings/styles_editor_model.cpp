/*
 * Backs the settings pane where dictation styles and per-application rules are edited. The free
 * functions work on plain lists and strings, without Qt or settings access, and the model wraps
 * them by fetching the current settings, converting strings and handing results back. Edits to
 * stored data go out through the settings object and return as its change signals, which are all
 * funnelled into one changed signal that makes the view read its properties again. Only the
 * half-typed rule and style live in the model itself. Settings and controller pointers may be
 * null, so they are checked before use and reads then fall back to empty values.
 */
#include "app/settings/styles_editor_model.h"

#include <algorithm>
#include <utility>

#include <QVariantMap>

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/support/qt_text.h"
#include "core/policies/dictation_state_machine.h"
#include "core/text/czech_plural.h"
#include "platform/text/text.h"

namespace velmar {

namespace styleseditor {

std::string rulesTitle(const std::vector<StyleRule>& rules) {
    // The noun must agree with the enabled count, not the list size: with three rules and one
    // switched off, both the number and the plural form are chosen for 2.
    const auto on = std::count_if(rules.begin(), rules.end(), [](const StyleRule& rule) { return rule.enabled; });
    return "Automatické styly podle aplikace (" + std::to_string(on) + " " +
           std::string(czechPlural(static_cast<std::int64_t>(on), "pravidlo", "pravidla", "pravidel")) + ")";
}

std::string stylesTitle(std::size_t customStyles) { return "Vlastní styly (" + std::to_string(customStyles) + ")"; }

// Trimming serves only this test; the typed text itself is not altered. A name with only domains
// passes, a name alone does not.
bool canAddRule(std::string_view name, std::string_view bundles, std::string_view domains) {
    using platform::text::trimmingWhitespace;
    return !trimmingWhitespace(name).empty() &&
           (!trimmingWhitespace(bundles).empty() || !trimmingWhitespace(domains).empty());
}

bool canAddStyle(std::string_view name, std::string_view instructions) {
    // Instructions can span several lines, so text made up of nothing but line breaks counts as
    // empty too.
    return !platform::text::trimmingWhitespace(name).empty() &&
           !platform::text::trimmingWhitespaceAndNewlines(instructions).empty();
}

// The order fixes the row numbers that choiceIndex returns, so the picker's list and its selected
// index must both be built from this function.
std::vector<StyleChoice> styleChoices(const std::vector<DictationStyle>& custom) {
    std::vector<StyleChoice> choices;
    for (const DictationStyle& style : DictationStyle::builtins()) choices.push_back({style.id, style.name});
    for (const DictationStyle& style : custom) choices.push_back({style.id, style.name});
    return choices;
}

std::optional<std::size_t> choiceIndex(const std::vector<StyleChoice>& choices, std::string_view id) {
    // The first match wins. As built-ins come first, a custom style sharing a built-in's id would
    // resolve to the built-in row.
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].id == id) return i;
    }
    return std::nullopt;
}

namespace {

// Takes the list by value, so the edit lands on a copy and the caller's list stays as it was. An
// empty result tells the caller there is nothing to store.
template <class Change>
std::optional<std::vector<StyleRule>> withRule(std::vector<StyleRule> rules, const platform::Uuid& id, Change change) {
    auto rule = std::find_if(rules.begin(), rules.end(), [&](const StyleRule& r) { return r.id == id; });
    if (rule == rules.end()) return std::nullopt;
    change(*rule);
    return rules;
}

}  // namespace

std::optional<std::vector<StyleRule>> withRuleEnabled(std::vector<StyleRule> rules, const platform::Uuid& id,
                                                      bool enabled) {
    return withRule(std::move(rules), id, [&](StyleRule& rule) { rule.enabled = enabled; });
}

std::optional<std::vector<StyleRule>> withRuleStyle(std::vector<StyleRule> rules, const platform::Uuid& id,
                                                    std::string styleID) {
    // Moving out of the captured string is valid because withRule runs the change at most once.
    return withRule(std::move(rules), id, [&](StyleRule& rule) { rule.styleID = std::move(styleID); });
}

std::optional<std::string> hintBundle(const std::optional<std::string>& frontmostBundle) {
    // An empty identifier is treated like a missing one, so callers have a single case to test.
    if (!frontmostBundle || frontmostBundle->empty()) return std::nullopt;
    return frontmostBundle;
}

}  // namespace styleseditor

// A style is preselected so that a rule can be added without touching the picker first.
StylesEditorModel::StylesEditorModel(QObject* parent)
    : ControllerPaneModel(parent), ruleStyleID_(toQString(DictationStyle::clean().id)) {}

void StylesEditorModel::attach() {
    if (AppSettings* s = settings()) {
        // The loop deduces one pointer type for the whole list, so a signal added here must have
        // the same signature as the others.
        for (auto signal : {&AppSettings::styleRulesChanged, &AppSettings::styleRulesEnabledChanged,
                            &AppSettings::readWebDomainChanged, &AppSettings::customStylesChanged}) {
            follow(connect(s, signal, this, &StylesEditorModel::changed));
        }
        // The busy property depends on the controller's state, not on the settings, and needs its
        // own connection.
        follow(connect(controller(), &AppController::stateChanged, this, &StylesEditorModel::changed));
    }
    // Emitted even without settings, so the view drops what it showed before and reads the
    // fallback values.
    emit changed();
}

QString StylesEditorModel::rulesTitle() const {
    const AppSettings* s = settings();
    return QString::fromStdString(styleseditor::rulesTitle(s ? s->styleRules() : std::vector<StyleRule>{}));
}

QString StylesEditorModel::stylesTitle() const {
    const AppSettings* s = settings();
    return QString::fromStdString(styleseditor::stylesTitle(s ? s->customStyles().size() : 0));
}

bool StylesEditorModel::styleRulesEnabled() const {
    const AppSettings* s = settings();
    return s && s->styleRulesEnabled();
}

// No signal is sent from here; the view refreshes through the settings signals connected in
// attach.
void StylesEditorModel::setStyleRulesEnabled(bool enabled) {
    if (AppSettings* s = settings()) s->setStyleRulesEnabled(enabled);
}

bool StylesEditorModel::readWebDomain() const {
    const AppSettings* s = settings();
    return s && s->readWebDomain();
}

void StylesEditorModel::setReadWebDomain(bool enabled) {
    // While the rules are switched off, a write is dropped in either direction and the stored
    // value stays.
    AppSettings* s = settings();
    // The page's address is read only for the rules.
    if (s && s->styleRulesEnabled()) s->setReadWebDomain(enabled);
}

QVariantList StylesEditorModel::rules() const {
    QVariantList rows;
    const AppSettings* s = settings();
    if (!s) return rows;
    // Built once, ahead of the loop, as every rule is looked up in the same list.
    const auto choices = styleseditor::styleChoices(s->customStyles());
    for (const StyleRule& rule : s->styleRules()) {
        const auto index = styleseditor::choiceIndex(choices, rule.styleID);
        // The id travels as text and is parsed back into a Uuid when the view calls
        // setRuleEnabled, setRuleStyle or removeRule.
        rows.append(QVariantMap{{"id", QString::fromStdString(rule.id.uuidString())},
                                {"name", QString::fromStdString(rule.name)},
                                {"summary", QString::fromStdString(rule.summary())},
                                {"enabled", rule.enabled},
                                {"styleID", QString::fromStdString(rule.styleID)},
                                {"styleIndex", index ? static_cast<int>(*index) : -1}});
    }
    return rows;
}

QVariantList StylesEditorModel::customStyles() const {
    QVariantList rows;
    const AppSettings* s = settings();
    if (!s) return rows;
    for (const DictationStyle& style : s->customStyles()) {
        rows.append(QVariantMap{{"id", QString::fromStdString(style.id)},
                                {"name", QString::fromStdString(style.name)},
                                {"instructions", QString::fromStdString(style.instructions)}});
    }
    return rows;
}

QVariantList StylesEditorModel::styleChoices() const {
    QVariantList rows;
    const AppSettings* s = settings();
    // Each choice owns copies of its strings, so the rows stay valid after the temporary list of
    // custom styles is gone.
    for (const auto& choice : styleseditor::styleChoices(s ? s->customStyles() : std::vector<DictationStyle>{})) {
        rows.append(QVariantMap{{"id", QString::fromStdString(choice.id)}, {"name", QString::fromStdString(choice.name)}});
    }
    return rows;
}

void StylesEditorModel::setText(QString& field, const QString& text) {
    // Equal text ends here without a signal; otherwise a field bound both ways could keep writing
    // back the value it was just notified of.
    if (field == text) return;
    field = text;
    emit changed();
}

void StylesEditorModel::setRuleName(const QString& text) { setText(ruleName_, text); }
void StylesEditorModel::setRuleBundles(const QString& text) { setText(ruleBundles_, text); }
void StylesEditorModel::setRuleDomains(const QString& text) { setText(ruleDomains_, text); }
void StylesEditorModel::setRuleStyleID(const QString& id) { setText(ruleStyleID_, id); }
void StylesEditorModel::setStyleName(const QString& text) { setText(styleName_, text); }
void StylesEditorModel::setStyleInstructions(const QString& text) { setText(styleInstructions_, text); }

// Looked up anew on each read, since adding or removing custom styles can shift the rows. With
// four built-ins, the second custom style would be row 5; an id no longer offered gives -1.
int StylesEditorModel::ruleStyleIndex() const {
    const AppSettings* s = settings();
    const auto choices = styleseditor::styleChoices(s ? s->customStyles() : std::vector<DictationStyle>{});
    const auto index = styleseditor::choiceIndex(choices, ruleStyleID_.toStdString());
    return index ? static_cast<int>(*index) : -1;
}

bool StylesEditorModel::canAddRule() const {
    return styleseditor::canAddRule(ruleName_.toStdString(), ruleBundles_.toStdString(), ruleDomains_.toStdString());
}

bool StylesEditorModel::canAddStyle() const {
    return styleseditor::canAddStyle(styleName_.toStdString(), styleInstructions_.toStdString());
}

// Asks the workspace at each read and caches nothing. No connection made in attach follows the
// front application, so the view asks again on the next changed signal.
QString StylesEditorModel::hintBundle() const {
    AppController* c = controller();
    if (!c) return {};
    const auto front = c->workspace().frontmostApplication();
    const auto bundle = styleseditor::hintBundle(front ? front->bundleIdentifier : std::nullopt);
    return bundle ? QString::fromStdString(*bundle) : QString();
}

bool StylesEditorModel::busy() const {
    const AppController* c = controller();
    return c && isBusy(c->state());
}

// Text that is not a valid id is ignored, as is the id of a rule that has since gone. Otherwise
// the whole list is written back with one entry altered, keeping the order.
void StylesEditorModel::setRuleEnabled(const QString& ruleID, bool enabled) {
    AppSettings* s = settings();
    const auto id = platform::Uuid::fromString(ruleID.toStdString());
    if (!s || !id) return;
    if (auto rules = styleseditor::withRuleEnabled(s->styleRules(), *id, enabled)) s->setStyleRules(std::move(*rules));
}

void StylesEditorModel::setRuleStyle(const QString& ruleID, const QString& styleID) {
    AppSettings* s = settings();
    const auto id = platform::Uuid::fromString(ruleID.toStdString());
    if (!s || !id) return;
    if (auto rules = styleseditor::withRuleStyle(s->styleRules(), *id, styleID.toStdString())) {
        s->setStyleRules(std::move(*rules));
    }
}

void StylesEditorModel::removeRule(const QString& ruleID) {
    AppSettings* s = settings();
    const auto id = platform::Uuid::fromString(ruleID.toStdString());
    if (s && id) s->removeStyleRule(*id);
}

void StylesEditorModel::addRule() {
    AppSettings* s = settings();
    // Checked again because the view can invoke this whatever state its button is in.
    if (!s || !canAddRule()) return;
    // A refusal leaves the typed text in place, so the user can correct it and try again.
    if (!s->addStyleRule(ruleName_.toStdString(), ruleBundles_.toStdString(), ruleDomains_.toStdString(),
                         ruleStyleID_.toStdString())) {
        return;
    }
    // The chosen style stays for the next rule.
    ruleName_.clear();
    // The fields are cleared directly, not through their setters, so the view gets one signal
    // after all are empty.
    ruleBundles_.clear();
    ruleDomains_.clear();
    emit changed();
}

// Replaces the entire list, so rules the user added and changes made to the default ones are lost.
void StylesEditorModel::restoreDefaults() {
    if (AppSettings* s = settings()) s->setStyleRules(StyleRule::defaults());
}

// Style ids are plain strings, so unlike rule ids they are passed on without parsing.
void StylesEditorModel::removeStyle(const QString& styleID) {
    if (AppSettings* s = settings()) s->removeCustomStyle(styleID.toStdString());
}

void StylesEditorModel::addStyle() {
    AppSettings* s = settings();
    if (!s || !canAddStyle()) return;
    // As in addRule, text is cleared only past this point, once the settings have accepted it.
    if (!s->addCustomStyle(styleName_.toStdString(), styleInstructions_.toStdString())) return;
    styleName_.clear();
    styleInstructions_.clear();
    emit changed();
}

}  // namespace velmar
