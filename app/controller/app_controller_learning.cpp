/*
 * Turns corrections of dictated text into learned settings, by two routes that share
 * LearningClassifier. One watches the field for a few seconds after an insertion and feeds term
 * corrections to the dictionary. The other takes an original and its edited version, applies
 * terms, filler words and time or date styles, and returns the candidates it applied. Those
 * candidates can be passed back one by one to be undone, which for the styles relies on the
 * previous style remembered when the change was learned.
 */
#include "app/controller/app_controller.h"

#include <algorithm>
#include <array>

#include "app/settings/app_settings.h"
#include "app/stores/dictionary_store.h"
#include "core/text/edit_observation_policy.h"
#include "platform/text/utf16_range.h"

namespace velmar {

namespace {

// The checks fall about 2, 5 and 8 s after the insertion: long enough for a quick fix by hand,
// short enough that the field still holds the dictation.
constexpr std::array<double, 3> observationPauses{2, 3, 3};
// More rewritten than this, or a paragraph added, is a new text rather than a correction.
constexpr double boundedRewriteRatio = 0.35;

}  // namespace

// MARK: watching the field after an insertion

void AppController::observeInsertion(const std::string& text, const FocusTarget& target) {
    // Without the selection and the character count there is no start position or baseline length
    // to find the inserted text by later.
    if (target.inWebArea || !target.selection || !target.characterCount) {
        return;
    }
    // Only one insertion is watched at a time: a newer one ends the watch on the older.
    learningObservationTask_.cancel();
    EditObservation observation{
        .target = target,
        .inserted = text,
        .insertedUTF16 = platform::utf16Length(text),
        .location = target.selection->location,
        .replacedUTF16 = target.selection->length,
        .originalCharacterCount = *target.characterCount,
    };
    // The coroutine takes the observation by value, so its own copy lives across the pauses, after
    // this function has returned.
    learningObservationTask_ = tasks_.start([this, observation = std::move(observation)](std::stop_token stop) {
        return observePostInsertionEdit(observation, std::move(stop));
    });
}

platform::Task<void> AppController::observePostInsertionEdit(EditObservation observation, std::stop_token stop) {
    // An unreadable or unchanged field costs one check only; after the third the watch ends with
    // nothing learned.
    for (const double pause : observationPauses) {
        co_await sleepFor(pause);
        if (stop.stop_requested()) {
            co_return;
        }
        // The user switched away: this check sees another field, the next one may see ours again.
        const auto front = services_.workspace.frontmostApplication();
        if (!front || front->processIdentifier != observation.target.pid) {
            continue;
        }
        const auto& element = observation.target.element;
        const auto current = services_.context.numberOfCharacters(element);
        if (!current) {
            continue;
        }
        // Later checks compare against the count from before the insertion, not against each
        // other, so an edit made between two checks still shows at the next.
        const auto length = EditObservationPolicy::correctedLength(
            observation.insertedUTF16, observation.replacedUTF16, observation.originalCharacterCount, *current);
        if (!length) {
            continue;
        }
        const auto stretch = services_.context.stringForRange(element, observation.location, *length);
        // Unchanged text is no verdict yet, as the user may still correct it before a later check.
        if (!stretch || *stretch == observation.inserted) {
            continue;
        }

        const LearningResult result = LearningClassifier::classify(observation.inserted, *stretch);
        // Written as a negated comparison so that a NaN ratio is rejected too. A ratio of exactly
        // 0.35 passes, 0.36 ends the watch for good.
        if (!(result.rewriteRatio <= boundedRewriteRatio) || result.addedParagraphs != 0) {
            co_return;
        }
        long promoted = 0;
        for (const auto& candidate : result.candidates) {
            // Fillers and styles are not learned from a watched edit; they need an explicit one.
            if (const auto* term = candidate.asTerm()) {
                promoted += services_.dictionary.observeCorrection(term->canonical, term->alias) ? 1 : 0;
            }
        }
        log_.log(platform::LogLevel::notice, "observed a bounded post-insertion edit; promoted %{public}ld term(s)",
                 promoted);
        // One bounded edit ends the watch, otherwise the next check would report the same
        // correction to the dictionary again.
        co_return;
    }
}

// MARK: explicit edits

std::vector<LearningCandidate> AppController::learnFromEdit(const std::string& original, const std::string& edited,
                                                            bool updateLast) {
    auto& settings = services_.settings;
    // The rewrite ratio sets no limit here, it is only logged: the edit was explicit.
    const LearningResult result = LearningClassifier::classify(original, edited);
    std::vector<LearningCandidate> applied;
    for (const auto& candidate : result.candidates) {
        switch (candidate.kind()) {
        case LearningCandidate::Kind::term: {
            const auto* term = candidate.asTerm();
            // A term is listed only when the dictionary answers true, though it has been told of
            // the correction either way.
            if (services_.dictionary.observeCorrection(term->canonical, term->alias)) {
                applied.push_back(candidate);
            }
            break;
        }
        case LearningCandidate::Kind::filler: {
            const std::string& word = *candidate.asFiller();
            auto fillers = settings.personalFillers();
            if (std::find(fillers.begin(), fillers.end(), word) == fillers.end()) {
                fillers.push_back(word);
                settings.setPersonalFillers(std::move(fillers));
            }
            // Reported again when already known, so that the chip can undo it.
            applied.push_back(candidate);
            break;
        }
        case LearningCandidate::Kind::timeStyle: {
            const auto style = *candidate.asTimeStyle();
            auto options = settings.normalization();
            // Learning the current style again must not touch the remembered one. After a change
            // from A to B, a second B would otherwise store B and leave undo nothing to return to.
            if (options.timeStyle != style) {
                previousTimeStyle_ = options.timeStyle;
                options.timeStyle = style;
                settings.setNormalization(options);
                applied.push_back(candidate);
            }
            break;
        }
        case LearningCandidate::Kind::dateStyle: {
            const auto style = *candidate.asDateStyle();
            auto options = settings.normalization();
            if (options.dateStyle != style) {
                previousDateStyle_ = options.dateStyle;
                options.dateStyle = style;
                settings.setNormalization(options);
                applied.push_back(candidate);
            }
            break;
        }
        }
    }
    // The edited text becomes the last transcript even when nothing was learned from it.
    if (updateLast) {
        setLastTranscript(edited);
    }
    log_.log(platform::LogLevel::notice, "learned %{public}ld item(s) from an explicit edit (rewrite ratio %{public}f)",
             static_cast<long>(applied.size()), result.rewriteRatio);
    return applied;
}

void AppController::unlearn(const LearningCandidate& candidate) {
    auto& settings = services_.settings;
    switch (candidate.kind()) {
    case LearningCandidate::Kind::term: {
        const auto* term = candidate.asTerm();
        services_.dictionary.unlearn(term->canonical, term->alias);
        break;
    }
    case LearningCandidate::Kind::filler: {
        auto fillers = settings.personalFillers();
        std::erase(fillers, *candidate.asFiller());
        settings.setPersonalFillers(std::move(fillers));
        break;
    }
    // Undo goes back to the style before the latest learned change, whichever chip it is.
    case LearningCandidate::Kind::timeStyle:
        // With A changed to B and then to C, this restores B, and undoing again still gives B. If
        // no change was learned, the setting stays as it is.
        if (previousTimeStyle_) {
            auto options = settings.normalization();
            options.timeStyle = *previousTimeStyle_;
            settings.setNormalization(options);
        }
        break;
    case LearningCandidate::Kind::dateStyle:
        if (previousDateStyle_) {
            auto options = settings.normalization();
            options.dateStyle = *previousDateStyle_;
            settings.setNormalization(options);
        }
        break;
    }
}

// Empties the whole personal filler list, but leaves the time and date styles and their remembered
// predecessors alone.
void AppController::forgetLearned() {
    services_.dictionary.forgetLearned();
    services_.settings.setPersonalFillers({});
}

}  // namespace velmar
