/*
 * Holds the fixed Czech texts of the two device errors, which what() and errorDescription() share.
 */
#include "core/account/device_registration.h"

namespace velmar {

const std::string& DeviceDisplaced::description() {
    static const std::string text =
        "Tento počítač byl odhlášen, protože se účet používá na jiném zařízení. Přihlaste se znovu, pokud ho chcete "
        "používat tady.";
    return text;
}

// The text is a static that outlives the exception, so the returned pointer stays valid after the
// exception is gone.
const char* DeviceDisplaced::what() const noexcept { return description().c_str(); }

const std::string& DeviceIDConflict::description() {
    static const std::string text = "Identifikátor tohoto počítače už patří jinému účtu.";
    return text;
}

const char* DeviceIDConflict::what() const noexcept { return description().c_str(); }

}  // namespace velmar
