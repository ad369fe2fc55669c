#pragma once

#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariantList>

#include "app/settings/controller_pane_model.h"
#include "core/text/normalization_options.h"

namespace velmar {

// One segment of a sample choice: the option's id and the fixed example it writes.
struct SampleOption {
    std::string id;
    std::string sample;
    bool operator==(const SampleOption&) const = default;
};

// The time and date styles in declaration order, each with its sample.
std::vector<SampleOption> timeStyleOptions();
std::vector<SampleOption> dateStyleOptions();

// The writing pane's number, time and date options. Each property is one field of
// `AppSettings.normalization`; writing it assigns the whole value with only that field changed.
class WritingPaneModel : public ControllerPaneModel {
    Q_OBJECT
    Q_PROPERTY(bool normalizationEnabled READ normalizationEnabled WRITE setNormalizationEnabled NOTIFY
                   normalizationChanged)
    // Raw values of the styles; an unknown one is not written.
    Q_PROPERTY(QString timeStyle READ timeStyle WRITE setTimeStyle NOTIFY normalizationChanged)
    Q_PROPERTY(QString dateStyle READ dateStyle WRITE setDateStyle NOTIFY normalizationChanged)
    Q_PROPERTY(bool smallNumbersAsDigits READ smallNumbersAsDigits WRITE setSmallNumbersAsDigits NOTIFY
                   normalizationChanged)
    Q_PROPERTY(bool currencyAndPercent READ currencyAndPercent WRITE setCurrencyAndPercent NOTIFY normalizationChanged)
    // Lists of maps of `id` and `sample`.
    Q_PROPERTY(QVariantList timeOptions READ timeOptions CONSTANT)
    Q_PROPERTY(QVariantList dateOptions READ dateOptions CONSTANT)

public:
    explicit WritingPaneModel(QObject* parent = nullptr);

    bool normalizationEnabled() const { return options().enabled; }
    void setNormalizationEnabled(bool enabled);
    QString timeStyle() const;
    void setTimeStyle(const QString& raw);
    QString dateStyle() const;
    void setDateStyle(const QString& raw);
    bool smallNumbersAsDigits() const { return options().smallNumbersAsDigits; }
    void setSmallNumbersAsDigits(bool on);
    bool currencyAndPercent() const { return options().currencyAndPercent; }
    void setCurrencyAndPercent(bool on);
    QVariantList timeOptions() const;
    QVariantList dateOptions() const;

signals:
    void normalizationChanged();

protected:
    void attach() override;

private:
    NormalizationOptions options() const;
    template <class Change>
    void write(Change change);
};

}  // namespace velmar
