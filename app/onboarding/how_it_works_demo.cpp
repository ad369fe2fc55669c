/*
 * Plays a scripted dictation: a sample's spoken words are counted in one by one, then its cleaned
 * result is typed out. autoplay loops over the samples through cycle, while press and release run
 * a shorter timeline that ends in finish; both share hearWord and typeOut. Steps are chained as
 * closures handed to wait, which runs a closure only if run_ still equals the generation it was
 * given, so raising run_ hands the stage to a new timeline. Fields change first and stateChanged
 * follows, so listeners read a complete frame.
 */
#include "app/onboarding/how_it_works_demo.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QTextBoundaryFinder>

#include "app/controller/app_controller.h"
#include "app/support/qt_main_queue.h"

namespace velmar::onboarding {

namespace {

// The spoken line is split at blanks, and its word count sets how long listening lasts: 14 words
// at 240 ms take 3360 ms.
HowItWorksSample makeSample(const char* app, const char* title, const char* to, const char* spoken,
                            const char* result, QStringList tags) {
    return {QString::fromUtf8(app),
            QString::fromUtf8(title),
            QString::fromUtf8(to),
            QString::fromUtf8(spoken).split(QLatin1Char(' '), Qt::SkipEmptyParts),
            QString::fromUtf8(result),
            std::move(tags)};
}

// User-perceived characters, so a combined letter is typed in one step.
QStringList graphemes(const QString& text) {
    QStringList pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at 0, so the first boundary found ends the first cluster, and -1 comes
    // after the last. An e followed by a combining caron is two code units but one piece; an empty
    // text gives an empty list.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) pieces.push_back(text.mid(start, end - start));
        start = end;
    }
    return pieces;
}

}  // namespace

const std::vector<HowItWorksSample>& howItWorksSamples() {
    // Built on the first call and kept until the program ends, so the reference sample() returns
    // into it stays valid.
    static const std::vector<HowItWorksSample> samples = {
        makeSample("Pošta", "Nová zpráva", "Tereza Dvořáková",
                   "zítra v devět třicet máme call s klientem pošli mi prosím podklady do pátku",
                   "Zítra v 9:30 máme call s klientem, pošli mi prosím podklady do pátku.",
                   {QStringLiteral("čas 9:30"), QStringLiteral("interpunkce"), QStringLiteral("Čenglish")}),
        makeSample("AI asistent", "Nový chat", "",
                   "udělej mi review toho pull requestu a zkontroluj jestli prochází unit testy",
                   "Udělej mi review toho pull requestu a zkontroluj, jestli prochází unit testy.",
                   {QStringLiteral("Čenglish"), QStringLiteral("interpunkce")}),
        makeSample("Zprávy", "Účetní", "", "faktura na dvanáct tisíc korun odešla sedmnáctého října",
                   "Faktura na 12 000 Kč odešla 17. 10.",
                   {QStringLiteral("částka 12 000 Kč"), QStringLiteral("datum 17. 10.")}),
    };
    return samples;
}

// The match is exact, so an empty or unknown value falls through to Alt. keyCapName tests the same
// value; change both together or glyph and side disagree.
QString keyCapGlyph(const QString& hotkey) {
    if (hotkey == QLatin1String("leftControl")) return QStringLiteral("Ctrl");
    return QStringLiteral("Alt");
}

QString keyCapName(const QString& hotkey) {
    if (hotkey == QLatin1String("leftControl")) return QStringLiteral("levý");
    return QStringLiteral("pravý");
}

double levelBarHeight(bool listening, int index, double time) {
    if (!listening) return 3.96;
    // The absolute product lies between 0 and 1, so the height stays between 18 * 0.25 = 4.5 and
    // 18. The index shifts both waves, which keeps neighbouring bars out of step.
    return 18 * (0.25 + 0.75 * std::fabs(std::sin(8.5 * time + 0.9 * index) * std::cos(4.6 * time + 0.4 * index)));
}

HowItWorksDemoModel::HowItWorksDemoModel(QObject* parent) : ControllerPaneModel(parent) {
    pressedAt_ = clock().wallNow();
}

HowItWorksDemoModel::~HowItWorksDemoModel() {
    // The waiting closures hold a bare this, so they must be cancelled before the object goes.
    // This body runs before the members are destroyed, while ownScheduler_ still exists.
    for (platform::TimerHandle& handle : pending_) handle.cancel();
}

// Records the flag without starting or stopping a timeline; finish reads it when the rest after a
// user's turn is over.
void HowItWorksDemoModel::setLive(bool live) {
    if (live == live_) return;
    live_ = live;
    emit liveChanged();
}

void HowItWorksDemoModel::setHotkey(const QString& hotkey) {
    if (hotkey == hotkey_) return;
    hotkey_ = hotkey;
    emit hotkeyChanged();
}

QString HowItWorksDemoModel::phase() const {
    switch (phase_) {
        case Phase::idle: return QStringLiteral("idle");
        case Phase::focus: return QStringLiteral("focus");
        case Phase::listen: return QStringLiteral("listen");
        case Phase::clean: return QStringLiteral("clean");
        case Phase::insert: return QStringLiteral("insert");
        case Phase::done: return QStringLiteral("done");
    }
    return {};
}

QString HowItWorksDemoModel::hint() const {
    return manual_ ? QStringLiteral("Přesně takhle to funguje na vašem počítači.")
                   : QStringLiteral("Vyzkoušejte si to: podržte klávesu a pusťte.");
}

const HowItWorksSample& HowItWorksDemoModel::sample() const {
    const auto& samples = howItWorksSamples();
    // index_ stays within the table, since cycle and press both wrap it by the table's size.
    return samples[static_cast<std::size_t>(index_) % samples.size()];
}

QString HowItWorksDemoModel::heardText() const {
    const QStringList& words = sample().said;
    return words.mid(0, std::clamp<qsizetype>(heard_, 0, words.size())).join(QLatin1Char(' '));
}

qreal HowItWorksDemoModel::levelBarHeight(int index, qreal time) const {
    return onboarding::levelBarHeight(phase_ == Phase::listen, index, time);
}

platform::Scheduler& HowItWorksDemoModel::scheduler() {
    // Looked up anew on each call: the injected scheduler first, then the controller's, then one
    // of its own made on first need. clock() follows the same order, so the two stay a pair.
    if (injectedScheduler_) return *injectedScheduler_;
    if (AppController* app = controller()) return app->scheduler();
    if (!ownScheduler_) ownScheduler_ = std::make_unique<QtScheduler>();
    return *ownScheduler_;
}

const platform::Clock& HowItWorksDemoModel::clock() {
    if (injectedClock_) return *injectedClock_;
    if (AppController* app = controller()) return app->clock();
    if (!ownClock_) ownClock_ = std::make_unique<platform::SystemClock>();
    return *ownClock_;
}

void HowItWorksDemoModel::wait(int ms, int generation, std::function<void()> next) {
    // Finished handles are dropped here, or the endless loop would grow pending_ without limit.
    std::erase_if(pending_, [](const platform::TimerHandle& handle) { return !handle.isPending(); });
    pending_.push_back(scheduler().schedule(std::chrono::milliseconds(ms), [this, generation, next = std::move(next)] {
        // Compared when the timer fires, not when it is set: a retired wait still comes due but
        // does nothing, and its chain ends there.
        if (run_ == generation) next();
    }));
}

// Emits nothing, so a caller can change keyDown_ as well and announce both with one changed().
void HowItWorksDemoModel::set(Phase phase) { phase_ = phase; }

void HowItWorksDemoModel::autoplay() {
    const int generation = ++run_;
    cycle(generation, 0);
}

void HowItWorksDemoModel::cycle(int generation, int counter) {
    index_ = counter;
    typed_.clear();
    heard_ = 0;
    phase_ = Phase::idle;
    keyDown_ = false;
    changed();
    // Times add up from the start of the cycle: focus at 900 ms, listen at 1600, and for 14 words
    // the last at 4960, clean at 5380 and insert at 5980.
    wait(kFocusMs, generation, [this, generation, counter] {
        set(Phase::focus);
        changed();
        wait(kListenMs, generation, [this, generation, counter] {
            keyDown_ = true;
            set(Phase::listen);
            changed();
            hearWord(generation, 1, kWordMs, [this, generation, counter] {
                wait(kCleanMs, generation, [this, generation, counter] {
                    keyDown_ = false;
                    set(Phase::clean);
                    changed();
                    wait(kInsertMs, generation, [this, generation, counter] {
                        set(Phase::insert);
                        changed();
                        typeOut(generation, 0, [this, generation, counter] {
                            set(Phase::done);
                            changed();
                            wait(kDoneMs, generation, [this, generation, counter] {
                                // The next round keeps the same generation, so run_ stands still
                                // however long the loop plays, and one increment stops it.
                                cycle(generation, (counter + 1) % static_cast<int>(howItWorksSamples().size()));
                            });
                        });
                    });
                });
            });
        });
    });
}

void HowItWorksDemoModel::hearWord(int generation, int word, int stepMs, std::function<void()> after) {
    // word counts from 1, so passing the size means the last word was shown; after then runs at
    // once, in the same callback. A held key passes nullptr and the scene simply stays in listen.
    if (word > sample().said.size()) {
        if (after) after();
        return;
    }
    wait(stepMs, generation, [this, generation, word, stepMs, after = std::move(after)] {
        heard_ = word;
        changed();
        hearWord(generation, word + 1, stepMs, after);
    });
}

void HowItWorksDemoModel::typeOut(int generation, int position, std::function<void()> after) {
    const QStringList characters = graphemes(sample().result);
    // The end is reached one wait after the last character appears, so the full text stands for
    // that character's time before after runs.
    if (position >= characters.size()) {
        after();
        return;
    }
    const QString& character = characters[position];
    // The character is shown before its wait, so the first one appears at the very moment typing
    // starts.
    typed_ = characters.mid(0, position + 1).join(QString());
    changed();
    const int ms = character == QLatin1String(" ") ? kSpaceMs : kCharacterMs;
    // The next character, or the end, goes on only while this generation is current.
    wait(ms, generation, [this, generation, position, after = std::move(after)] {
        typeOut(generation, position + 1, after);
    });
}

void HowItWorksDemoModel::leave() { ++run_; }

void HowItWorksDemoModel::press() {
    const int generation = ++run_;
    manual_ = true;
    pressedAt_ = clock().wallNow();
    // A press moves on from whatever sample is on stage: 0 goes to 1, and 2 wraps to 0.
    index_ = (index_ + 1) % static_cast<int>(howItWorksSamples().size());
    typed_.clear();
    heard_ = 0;
    keyDown_ = true;
    phase_ = Phase::listen;
    changed();
    hearWord(generation, 1, kHoldWordMs, nullptr);
}

void HowItWorksDemoModel::pressGestureChanged() {
    // keyDown_ alone would not do, because the loop also holds the key down while it listens;
    // manual_ tells the user's hold from the loop's.
    if (keyDown_ && manual_) return;
    press();
}

void HowItWorksDemoModel::release() {
    if (!keyDown_) return;
    keyDown_ = false;
    // Retires the word counting of the hold, which would otherwise go on raising heard_ during the
    // finish.
    const int generation = ++run_;
    changed();
    finish(generation);
}

void HowItWorksDemoModel::finish(int generation) {
    const double held = std::chrono::duration<double>(clock().wallNow() - pressedAt_).count();
    const auto rest = [this, generation] {
        wait(kRestMs, generation, [this] {
            // Cleared before either branch signals, so the hint read on that signal is already the
            // invitation to try.
            manual_ = false;
            // A demonstration that may not move keeps the finished frame; it starts over once it
            // may (the view calls autoplay then).
            if (live_) {
                autoplay();
            } else {
                changed();
            }
        });
    };
    // A tap takes back the words and skips the typing. The comparison is strict, so exactly 0.45 s
    // counts as a hold.
    if (held < kTapSeconds) {
        phase_ = Phase::idle;
        heard_ = 0;
        changed();
        rest();
        return;
    }
    // A short hold still gets the whole sample: released at 450 ms with 1 of 12 words heard, it
    // jumps to 12.
    heard_ = static_cast<int>(sample().said.size());
    phase_ = Phase::clean;
    changed();
    wait(kFinishCleanMs, generation, [this, generation, rest] {
        phase_ = Phase::insert;
        changed();
        typeOut(generation, 0, [this, rest] {
            phase_ = Phase::done;
            changed();
            rest();
        });
    });
}

}  // namespace velmar::onboarding
