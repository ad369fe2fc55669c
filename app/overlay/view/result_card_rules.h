#pragma once

#include <chrono>
#include <optional>

#include <QString>

namespace velmar {

// What the result card decides from the model: which row shows, its texts, the countdown ring.

// The text can be corrected in place: final and not copied yet.
bool resultEditable(bool isFinal, bool copied);
// The corrected text first, else the recognised one (both may be empty).
QString resultShownText(const QString& editedText, const QString& transcript);
// Exact comparison: a trailing space is a correction too.
bool resultCorrected(const QString& editedText, const QString& transcript);

// The share of the 4-second auto-dismiss countdown left at `at`: full without a start or while
// paused; never below 0, but above 1 for a start in the future.
double resultCountdownFraction(const std::optional<std::chrono::system_clock::time_point>& start, bool paused,
                               std::chrono::system_clock::time_point at);
// The arc drawn for a fraction, in degrees clockwise from 12 o'clock: a trim of the circle, so
// within 0...360.
double resultCountdownDegrees(double fraction);

// The editor takes its ideal height within these bounds and scrolls beyond them.
inline constexpr double kResultEditorMinHeight = 44;
inline constexpr double kResultEditorMaxHeight = 190;
double resultEditorHeight(double idealHeight);
// The read-only text stops after this many lines.
inline constexpr int kResultReadOnlyMaxLines = 10;
// The height of the read-only text laid out as `lineCount` lines of `contentHeight` in all.
double resultReadOnlyHeight(double contentHeight, int lineCount);

// The card's rows by its two flags (and, for the corrections hint, its texts).
struct ResultCardLook {
    QString hint;                // header line
    bool editor = false;         // editor, else read-only text
    bool ring = false;           // the countdown arc around the close button
    QString closeName;           // accessible name of the close button
    bool closeCloses = false;    // the close button closes, else it cancels the dictation
    bool correctionsHint = false;
    QString correctionsHintText;
    QString copyLabel;
    bool copyEnabled = false;
    double copyFillOpacity = 0;  // white behind the copy label
};
ResultCardLook resultCardLook(bool isFinal, bool copied, const QString& editedText, const QString& transcript);

}  // namespace velmar
