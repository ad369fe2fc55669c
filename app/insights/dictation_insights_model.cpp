/*
 * Carries dictation figures out to QML and turns the values QML hands back into card texts and
 * proportions. A new time zone, a store signal or a direct call ends in refresh, which replaces
 * figures_ as a whole and then emits figuresChanged; the getters only convert what figures_ holds
 * at that moment. InsightsRules keeps no state: it parses the QVariants into C++ types and leaves
 * the arithmetic to the free functions of this namespace. A missing week pair or speed travels as
 * null in both directions.
 */
#include "app/insights/dictation_insights_model.h"

#include <cmath>

#include <QJSValue>

#include "app/controller/app_controller.h"
#include "app/stores/history_store.h"
#include "app/stores/usage_store.h"

namespace velmar::insights {

DictationInsightsModel::DictationInsightsModel(QObject* parent) : ControllerPaneModel(parent) {}

void DictationInsightsModel::setTimeZone(const QString& zone) {
    // Writing the same zone again neither recomputes nor signals, so a repeated QML assignment
    // costs nothing.
    if (zone == timeZone_) return;
    timeZone_ = zone;
    // Has to be replaced before refresh runs, since refresh passes calendar_ on to
    // dictationFigures.
    calendar_ = zone.isEmpty() ? LocalCalendar::current() : LocalCalendar::forZone(zone.toStdString());
    emit timeZoneChanged();
    refresh();
}

void DictationInsightsModel::attach() {
    if (AppController* c = controller()) {
        follow(connect(&c->usage(), &UsageStore::summaryChanged, this, &DictationInsightsModel::refresh));
        follow(connect(&c->history(), &HistoryStore::entriesChanged, this, &DictationInsightsModel::refresh));
    }
    // The signals report only later changes, so the figures already in the stores are taken here.
    // Without a controller this call resets them to empty.
    refresh();
}

void DictationInsightsModel::refresh() {
    if (AppController* c = controller())
        figures_ = dictationFigures(c->usage().summary(), c->history().entries(), c->clock().wallNow(), calendar_);
    else
        figures_ = DictationFigures{};
    // Emitted after every run, even when the figures come out equal; all the figure properties
    // share this one signal, so QML rereads them together.
    emit figuresChanged();
}

QVariant DictationInsightsModel::weekMinutes() const {
    // A variant holding nullptr reaches QML as null, whereas a default QVariant would arrive as
    // undefined.
    if (!figures_.weekMinutes) return QVariant::fromValue(nullptr);
    return QVariantMap{{"typingMinutes", figures_.weekMinutes->typingMinutes},
                       {"dictationMinutes", figures_.weekMinutes->dictationMinutes}};
}

QVariant DictationInsightsModel::wordsPerMinute() const {
    if (!figures_.wordsPerMinute) return QVariant::fromValue(nullptr);
    // QML numbers are doubles, so whole values stay exact up to 2^53.
    return QVariant::fromValue(static_cast<double>(*figures_.wordsPerMinute));
}

QVariantList DictationInsightsModel::topApplications() const {
    QVariantList list;
    // Keeps the order topApplications gave the figures; nothing is sorted again here.
    for (const auto& application : figures_.topApplications)
        list.append(QVariantMap{
            {"name", QString::fromStdString(application.name)},
            {"bundleID", application.bundleID ? QVariant(QString::fromStdString(*application.bundleID))
                                              : QVariant::fromValue(nullptr)},
            {"words", static_cast<double>(application.words)},
        });
    return list;
}

std::optional<WeekMinutes> weekMinutesFrom(const QVariant& value) {
    // A map handed through a `var` property may come back as a script value.
    const QVariant plain = value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    // Null, undefined, a number or a list all end here as no pair.
    if (plain.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = plain.toMap();
    if (!map.contains("typingMinutes") || !map.contains("dictationMinutes")) return std::nullopt;
    // Both keys must exist, but a value that does not convert becomes 0. Whether typing is the
    // longer is not checked again; insights::timeSaved holds a negative difference at 0.
    return WeekMinutes{map.value("typingMinutes").toDouble(), map.value("dictationMinutes").toDouble()};
}

namespace {

// Reads a speed from QML as a whole number: 149.6 gives 150, while null, undefined and text that
// is no number give none.
std::optional<int64_t> speedFrom(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    // llround has no meaningful result for infinity or not-a-number, so those must be turned away
    // first.
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return static_cast<int64_t>(std::llround(number));
}

}  // namespace

QVariantMap InsightsRules::timeSaved(qlonglong weekWords, const QVariant& weekMinutes) const {
    // The insights:: prefix is needed here and in the methods below, because the member of the
    // same name hides the free function and would be looked up instead.
    const TimeSaved card = insights::timeSaved(weekWords, weekMinutesFrom(weekMinutes));
    // Follows the word count alone. With words but no pair the card keeps its measured texts,
    // shows 0 saved minutes and hides the bars.
    const bool data = card.hasData;
    return {
        {"hasData", data},
        {"savedMinutes", card.savedMinutes},
        {"figureHours", static_cast<double>(card.figureHours)},
        {"figureMinutes", static_cast<double>(card.figureMinutes)},
        {"typingMinutes", card.typingMinutes},
        {"dictationMinutes", card.dictationMinutes},
        {"showsBars", card.showsBars},
        {"dictationBarFraction", card.dictationBarFraction},
        {"typingTime", insights::durationText(card.typingMinutes)},
        {"dictationTime", insights::durationText(card.dictationMinutes)},
        {"title", data ? QStringLiteral("Kolik času jste si vzali zpět") : QStringLiteral("Začněte měřit ušetřený čas")},
        {"detail", data ? QStringLiteral("Diktování porovnáváme s pomalejším psaním na klávesnici. Tohle je čas, "
                                         "který vám za posledních 7 dní zůstal na práci navíc.")
                        : QStringLiteral("Po prvních diktátech tady uvidíte, kolik času vám hlas reálně šetří oproti "
                                         "psaní.")},
        {"caption", data ? QStringLiteral("ušetřeno za 7 dní") : QStringLiteral("zatím čekáme na data")},
    };
}

double InsightsRules::filledBarWidth(double available, double fraction) const {
    return insights::filledBarWidth(available, fraction);
}

QVariantMap InsightsRules::speed(const QVariant& wordsPerMinute, const QVariant& weekMinutes, double slowTypingWPM,
                                 double gaugeCeilingWPM) const {
    // The speed and the week pair are parsed independently, so either may be missing while the
    // other still fills its part of the card.
    const SpeedFigures speed =
        speedFigures(speedFrom(wordsPerMinute), weekMinutesFrom(weekMinutes), slowTypingWPM, gaugeCeilingWPM);
    return {
        {"number", speed.number},       {"gaugeProgress", speed.gaugeProgress}, {"hasRatio", speed.hasRatio},
        {"headline", speed.headline},   {"explanation", speed.explanation},     {"weekLine", speed.weekLine},
    };
}

double InsightsRules::ringProgress(bool hasData, double typingMinutes, double dictationMinutes) const {
    return insights::ringProgress(hasData, typingMinutes, dictationMinutes);
}

QString InsightsRules::shortDurationText(double minutes) const { return insights::shortDurationText(minutes); }

QString InsightsRules::timeSavedAccessibleLabel(bool hasData, double savedMinutes) const {
    return insights::timeSavedAccessibleLabel(hasData, savedMinutes);
}

double InsightsRules::gaugeFillTrim(double progress) const { return insights::gaugeFillTrim(progress); }

}  // namespace velmar::insights
