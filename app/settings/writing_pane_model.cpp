/*
 * Reads and writes the number, time and date options through the settings object. The getters take
 * a fresh copy of the stored value on each call and cache nothing; the setters go through `write`,
 * which changes one field of such a copy and assigns the whole back. Setters emit no signal
 * themselves: the settings announce the change and the pane passes it on, so a change made
 * elsewhere arrives by the same path. The sample lists come from the enum cases alone and need no
 * settings.
 */
#include "app/settings/writing_pane_model.h"

#include <QVariantMap>

#include "app/settings/app_settings.h"
#include "app/support/qt_text.h"

namespace velmar {

namespace {

template <class Style>
std::vector<SampleOption> optionsOf() {
    std::vector<SampleOption> list;
    for (Style style : allCases<Style>()) list.push_back({std::string(id(style)), std::string(sample(style))});
    return list;
}

// The keys `id` and `sample` are the interface of `timeOptions` and `dateOptions`; renaming one
// here breaks whoever looks the maps up by key.
QVariantList toVariant(const std::vector<SampleOption>& options) {
    QVariantList list;
    for (const auto& option : options)
        list.push_back(QVariantMap{{"id", QString::fromStdString(option.id)},
                                   {"sample", QString::fromStdString(option.sample)}});
    return list;
}

}  // namespace

std::vector<SampleOption> timeStyleOptions() { return optionsOf<NormalizationOptions::TimeStyle>(); }

std::vector<SampleOption> dateStyleOptions() { return optionsOf<NormalizationOptions::DateStyle>(); }

WritingPaneModel::WritingPaneModel(QObject* parent) : ControllerPaneModel(parent) {}

void WritingPaneModel::attach() {
    if (AppSettings* s = settings())
        follow(connect(s, &AppSettings::normalizationChanged, this, &WritingPaneModel::normalizationChanged));
    // Emitted even without settings: the getters then fall back to defaults, and bindings must
    // read them again.
    emit normalizationChanged();
}

NormalizationOptions WritingPaneModel::options() const {
    return settings() ? settings()->normalization() : NormalizationOptions{};
}

// Starts from the value stored at the time of the call, so fields changed elsewhere survive.
// Without settings the change is dropped silently.
template <class Change>
void WritingPaneModel::write(Change change) {
    AppSettings* s = settings();
    if (!s) return;
    NormalizationOptions options = s->normalization();
    change(options);
    s->setNormalization(options);
}

void WritingPaneModel::setNormalizationEnabled(bool enabled) {
    write([enabled](NormalizationOptions& o) { o.enabled = enabled; });
}

QString WritingPaneModel::timeStyle() const { return toQString(rawValue(options().timeStyle)); }

void WritingPaneModel::setTimeStyle(const QString& raw) {
    // The match is exact: "dot" gives a style, while an unknown text gives an empty result, so
    // `*style` is only reached when there is a value.
    if (const auto style = fromRaw<NormalizationOptions::TimeStyle>(raw.toStdString()))
        write([style](NormalizationOptions& o) { o.timeStyle = *style; });
}

QString WritingPaneModel::dateStyle() const { return toQString(rawValue(options().dateStyle)); }

void WritingPaneModel::setDateStyle(const QString& raw) {
    if (const auto style = fromRaw<NormalizationOptions::DateStyle>(raw.toStdString()))
        write([style](NormalizationOptions& o) { o.dateStyle = *style; });
}

void WritingPaneModel::setSmallNumbersAsDigits(bool on) {
    write([on](NormalizationOptions& o) { o.smallNumbersAsDigits = on; });
}

void WritingPaneModel::setCurrencyAndPercent(bool on) {
    write([on](NormalizationOptions& o) { o.currencyAndPercent = on; });
}

QVariantList WritingPaneModel::timeOptions() const { return toVariant(timeStyleOptions()); }

QVariantList WritingPaneModel::dateOptions() const { return toVariant(dateStyleOptions()); }

}  // namespace velmar
