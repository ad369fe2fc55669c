#pragma once

namespace velmar::overlay {

// The C++ types and rule singletons that the overlay's QML imports as "Velmar.Overlay.Native".
inline constexpr const char* kNativeUri = "Velmar.Overlay.Native";

// Registers them all, once per process; before the first engine loads an overlay view.
void registerOverlayQmlTypes();

// Each area of the views registers its own (area: declarations).
void registerPrimitiveTypes();  // (area: primitives)
void registerCardTypes();       // (area: card)
void registerToastTypes();      // (area: toasts)
void registerCapsuleTypes();    // (area: capsule)
void registerStructureTypes();  // (area: structure)
void registerCompanionTypes();  // (area: companions)
// (area: nook)
void registerNookTypes();

// (area: idle rows)
void registerIdleRowTypes();

// (area: agents)
void registerAgentTypes();

// (area: screenshot)

// (area: idle line)
void registerIdleLineTypes();

// (area: markers)
void registerMarkersTypes();

}  // namespace velmar::overlay
