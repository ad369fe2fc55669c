#pragma once

#include <QUrl>

namespace velmar::onboarding {

// The C++ types and rules that the onboarding's QML imports as "Velmar.Onboarding.Native".
inline constexpr const char* kOnboardingNativeUri = "Velmar.Onboarding.Native";

// Registers them (and the settings' and design system's, which the screens place), once per
// process; before the first engine loads an onboarding view.
void registerOnboardingQmlTypes();

// The address of a file of the onboarding module, such as "OnboardingFlow.qml"; registers the types first.
QUrl onboardingComponentUrl(const char* fileName);

}  // namespace velmar::onboarding
