/*
 * Turns the latency records and transcript samples of a LatencyStore into the texts and row maps
 * of a debug view, while AppSettings decides whether transcripts are shown. The functions in
 * diagnostics do the formatting, and the getters cache nothing: they read the store again on every
 * call. A view therefore depends on the change signals, which are relayed from whichever store and
 * settings are attached. Without a store the getters still answer, with dashes, empty strings or
 * an empty list.
 */
#include "app/stores/debug_view_model.h"
#include "app/support/qt_text.h"

#include <cstdio>
#include <exception>
#include <utility>

#include <QDateTime>
#include <QVariantMap>

namespace velmar {

namespace diagnostics {

// Rounds to whole milliseconds, so 123.6 reads "124". A missing measurement gives a dash, which
// keeps it apart from a measured 0.
std::string millisecondText(const std::optional<double>& milliseconds) {
    if (!milliseconds) return "—";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", *milliseconds);
    return buffer;
}

std::string tileText(const std::optional<double>& milliseconds) { return millisecondText(milliseconds) + " ms"; }

// A selection that is absent or no longer in the list falls back to the first record, so the
// result is null only for an empty list. The pointer refers into the vector and must not be kept
// past a change to it.
const LatencyRecord* selectedRecord(const std::vector<LatencyRecord>& records,
                                    const std::optional<platform::Uuid>& selection) {
    if (records.empty()) return nullptr;
    if (selection) {
        for (const auto& record : records) {
            if (record.id == *selection) return &record;
        }
    }
    return &records.front();
}

std::string summaryLine(const LatencyRecord& record) {
    std::string mode;
    // Only ASCII letters are raised, byte by byte, so the bytes of multibyte UTF-8 characters pass
    // through intact and the C locale plays no part.
    for (char c : record.mode) mode += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return record.provider + " · " + record.model + " · " + mode +
           " · mic: " + (record.input_device.empty() ? std::string("—") : record.input_device) + " · " +
           std::to_string(record.term_count) + " terms · " + std::to_string(record.word_count) + " slov · " +
           record.insertion_method.value_or("bez vložení");
}

std::string recordJson(const LatencyRecord& record) {
    try {
        // nlohmann's objects keep their keys sorted.
        return record.toJson(LatencyRecord::DateForm::iso8601).dump(2);
    } catch (const std::exception&) {
        // Dumping throws when a string is not valid UTF-8; the caller then gets empty text in
        // place of an exception.
        return {};
    }
}

QString timeOfDay(std::chrono::system_clock::time_point time, const QLocale& locale, const QTimeZone& zone) {
    // QDateTime counts in milliseconds, so the clock's finer ticks are cut off first.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(milliseconds, zone);
    return locale.toString(local.time(), QLocale::ShortFormat);
}

std::string rawPanelTitle(const TranscriptDebugSample& sample) { return "1 · Surový přepis · " + sample.provider; }

std::string finalPanelTitle(const TranscriptDebugSample& sample) {
    const auto used = [](bool flag) { return flag ? "použit" : "nepoužit"; };
    return std::string("3 · Finální text · AI korektor ") + used(sample.correctorUsed) + " · SMART " +
           used(sample.smartUsed);
}

}  // namespace diagnostics

DebugViewModel::DebugViewModel(QObject* parent) : QObject(parent) {
    // The details depend on both signals. With nothing selected they follow the first record, so a
    // new record can change them while the selection stays the same.
    connect(this, &DebugViewModel::recordsChanged, this, &DebugViewModel::detailsChanged);
    connect(this, &DebugViewModel::selectionChanged, this, &DebugViewModel::detailsChanged);
}

QObject* DebugViewModel::storeObject() const { return store_.data(); }

void DebugViewModel::setStore(QObject* store) {
    // An object of another type casts to null and so detaches the current store, just as passing
    // null does.
    auto* latency = qobject_cast<LatencyStore*>(store);
    if (latency == store_) return;
    // The old store may live on, so its connections are cut before the switch; otherwise its
    // changes would still be relayed as if they came from the new one.
    disconnect(recordsConnection_);
    disconnect(samplesConnection_);
    store_ = latency;
    if (latency) {
        recordsConnection_ =
            connect(latency, &LatencyStore::recordsChanged, this, &DebugViewModel::recordsChanged);
        samplesConnection_ =
            connect(latency, &LatencyStore::transcriptSamplesChanged, this, &DebugViewModel::samplesChanged);
    }
    // The new store has emitted nothing yet, but everything read through it may differ, so all
    // three signals are raised here. The selection is kept, and an id the new store lacks falls
    // back as described for selectedRecord().
    emit storeChanged();
    emit recordsChanged();
    emit samplesChanged();
}

QObject* DebugViewModel::settingsObject() const { return settings_.data(); }

void DebugViewModel::setSettings(QObject* settings) {
    auto* app = qobject_cast<AppSettings*>(settings);
    if (app == settings_) return;
    disconnect(settingsConnection_);
    settings_ = app;
    if (app) {
        settingsConnection_ = connect(app, &AppSettings::transcriptDiagnosticsEnabledChanged, this,
                                      &DebugViewModel::transcriptShownChanged);
    }
    emit settingsChanged();
    // The flag is read through the settings object, so replacing that object can flip it without
    // the object itself signalling.
    emit transcriptShownChanged();
}

// The records stay the same, but the time text in each row is formatted with these two values, so
// recordsChanged makes the view fetch the rows again.
void DebugViewModel::setTimeStyle(QLocale locale, QTimeZone zone) {
    locale_ = std::move(locale);
    zone_ = std::move(zone);
    emit recordsChanged();
}

QString DebugViewModel::p50Text() const {
    // 0.5 asks for the median. With no store the tile reads "— ms".
    return toQString(diagnostics::tileText(store_ ? store_->percentile(0.5) : std::nullopt));
}

QString DebugViewModel::p95Text() const {
    return toQString(diagnostics::tileText(store_ ? store_->percentile(0.95) : std::nullopt));
}

// Rows keep the store's order, so the index from selectedRow() points at the matching row here.
QVariantList DebugViewModel::rows() const {
    QVariantList rows;
    if (!store_) return rows;
    for (const auto& record : store_->records()) {
        using diagnostics::millisecondText;
        rows.append(QVariantMap{
            {QStringLiteral("id"), toQString(record.id.uuidString())},
            {QStringLiteral("time"), diagnostics::timeOfDay(record.createdAt, locale_, zone_)},
            {QStringLiteral("outcome"), toQString(record.outcome)},
            {QStringLiteral("provider"), toQString(record.provider)},
            {QStringLiteral("mic"), toQString(millisecondText(record.hotkey_to_recording_ms))},
            {QStringLiteral("partial"), toQString(millisecondText(record.stt_first_partial_ms))},
            {QStringLiteral("sttFinal"), toQString(millisecondText(record.release_to_stt_final_ms))},
            {QStringLiteral("polish"), toQString(millisecondText(record.postprocess_ms))},
            {QStringLiteral("insertion"), toQString(millisecondText(record.insertion_ms))},
            {QStringLiteral("total"), toQString(millisecondText(record.total_release_to_insert_ms))},
        });
    }
    return rows;
}

QString DebugViewModel::selection() const { return selection_ ? toQString(selection_->uuidString()) : QString(); }

// Ids are compared after parsing, and setting the current one again emits nothing. Whether a
// record has the id is not checked.
void DebugViewModel::setSelection(const QString& id) {
    const auto uuid = platform::Uuid::fromString(id.toStdString());
    if (uuid == selection_) return;
    selection_ = uuid;
    emit selectionChanged();
}

// Unlike shown(), this has no fallback. With records A, B, C and C selected it gives 2; once C is
// gone it gives -1, while the details show A.
int DebugViewModel::selectedRow() const {
    if (!store_ || !selection_) return -1;
    const auto& records = store_->records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].id == *selection_) return static_cast<int>(i);
    }
    return -1;
}

// The summary and the JSON both go through here, so they describe the same record. The pointer is
// good only until the store's records change, so callers turn it into text at once.
const LatencyRecord* DebugViewModel::shown() const {
    return store_ ? diagnostics::selectedRecord(store_->records(), selection_) : nullptr;
}

bool DebugViewModel::hasRecord() const { return shown() != nullptr; }

QString DebugViewModel::summary() const {
    const LatencyRecord* record = shown();
    return record ? toQString(diagnostics::summaryLine(*record)) : QString();
}

QString DebugViewModel::recordJson() const {
    const LatencyRecord* record = shown();
    return record ? toQString(diagnostics::recordJson(*record)) : QString();
}

// Without settings attached the answer is false, so transcripts stay hidden by default.
bool DebugViewModel::transcriptShown() const { return settings_ && settings_->transcriptDiagnosticsEnabled(); }

// Relies on the store keeping its newest sample at the front. All the transcript panels read this
// one sample, so their titles and texts belong together.
const TranscriptDebugSample* DebugViewModel::newestSample() const {
    if (!store_ || store_->transcriptSamples().empty()) return nullptr;
    return &store_->transcriptSamples().front();
}

bool DebugViewModel::hasSample() const { return newestSample() != nullptr; }

QString DebugViewModel::rawTitle() const {
    const auto* sample = newestSample();
    return sample ? toQString(diagnostics::rawPanelTitle(*sample)) : QString();
}

QString DebugViewModel::rawText() const {
    const auto* sample = newestSample();
    return sample ? toQString(sample->rawSTT) : QString();
}

QString DebugViewModel::fastText() const {
    const auto* sample = newestSample();
    return sample ? toQString(sample->fastText) : QString();
}

QString DebugViewModel::finalTitle() const {
    const auto* sample = newestSample();
    return sample ? toQString(diagnostics::finalPanelTitle(*sample)) : QString();
}

QString DebugViewModel::finalText() const {
    const auto* sample = newestSample();
    return sample ? toQString(sample->finalText) : QString();
}

// Emits nothing itself: a refresh arrives through the store's signals connected in setStore(). The
// selection is left as it was.
void DebugViewModel::clear() {
    if (store_) store_->clear();
}

void DebugViewModel::clearSamples() {
    if (store_) store_->clearSamples();
}

}  // namespace velmar
