/*
 * Checks that device records compare by all their fields and that the two device errors keep their
 * texts and can be told apart by type.
 */
#include "core/account/device_registration.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace velmar {
namespace {

TEST(DeviceRegistrationTest, EqualityCoversEveryField) {
    // The comparisons below change one field at a time, so a field left out of the equality would
    // fail its own line.
    const DeviceRegistration base{"0b6c5f2e-1d7a-4a51-9b8e-3c2d1e0f4a5b", "Pracovní Mac", "1.4.2"};
    EXPECT_EQ(base, (DeviceRegistration{base.id, base.name, base.appVersion}));
    EXPECT_NE(base, (DeviceRegistration{"other", base.name, base.appVersion}));
    EXPECT_NE(base, (DeviceRegistration{base.id, "Mac", base.appVersion}));
    EXPECT_NE(base, (DeviceRegistration{base.id, base.name, "dev"}));
}

TEST(DeviceRegistrationTest, TheTwoErrorsDifferByTypeAndCarryTheirFixedTexts) {
    // If one error derived from the other, a handler for the base would also catch the derived
    // one, and the order of the handlers would decide the outcome.
    static_assert(!std::is_base_of_v<DeviceDisplaced, DeviceIDConflict>);
    static_assert(!std::is_base_of_v<DeviceIDConflict, DeviceDisplaced>);
    const std::string displaced =
        "Tento počítač byl odhlášen, protože se účet používá na jiném zařízení. Přihlaste se znovu, pokud ho chcete "
        "používat tady.";
    const std::string conflict = "Identifikátor tohoto počítače už patří jinému účtu.";
    EXPECT_EQ(DeviceDisplaced().errorDescription(), displaced);
    EXPECT_STREQ(DeviceDisplaced().what(), displaced.c_str());
    EXPECT_EQ(DeviceIDConflict().errorDescription(), conflict);
    EXPECT_STREQ(DeviceIDConflict().what(), conflict.c_str());

    // Thrown as std::exception, each is still caught by its own type only.
    auto kindOf = [](auto error) {
        try {
            // The parameter is declared auto, so the thrown object has the concrete type. A
            // parameter of type std::exception would slice the error, and neither handler would
            // match.
            throw error;
        } catch (const DeviceIDConflict&) {
            return 1;
        } catch (const DeviceDisplaced&) {
            return 2;
        }
    };
    EXPECT_EQ(kindOf(DeviceIDConflict()), 1);
    EXPECT_EQ(kindOf(DeviceDisplaced()), 2);
}

}  // namespace
}  // namespace velmar
