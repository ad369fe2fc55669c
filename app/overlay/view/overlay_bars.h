#pragma once

#include <QDateTime>

namespace velmar {

// Heights of the overlay's small capsule bars. `t` is a clock time in seconds since the
// reference date, so every row on screen moves in step whenever it appeared.

// Bar i of the live level meter: a ripple scaled by the microphone level, from a `bar` dot up to
// `height`. A negative level counts as silence.
double liveBarHeight(int i, double t, double level, double height, double bar);

// Bar i of the busy indicator: a wave running left to right over the span between `bar` and
// `height`, of which `amplitude` is used.
double processingBarHeight(int i, double t, double height, double bar, double amplitude);

// A bar of the music meter for a band level (fraction of full scale).
double musicBarHeight(double level);

// Seconds since 2001-01-01 00:00 UTC.
double referenceSeconds(const QDateTime& time);
double referenceSecondsNow();

}  // namespace velmar
