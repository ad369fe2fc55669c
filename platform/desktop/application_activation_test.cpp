/*
 * Checks that a token runs its end callback exactly once, however it ends, and that observers may
 * end each other or outlive their source.
 */
#include "platform/desktop/application_activation.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/desktop/testing/fake_application_activation.h"

namespace platform {
namespace {

TEST(ObservationTokenTest, EndsOnceWhenDestroyedEndedOrReplaced) {
    int firstEnds = 0;
    int secondEnds = 0;
    {
        ObservationToken token([&] { ++firstEnds; });
        ObservationToken moved(std::move(token));
        token.end();
        EXPECT_EQ(firstEnds, 0) << "a moved-from token ends nothing";
        // Assignment ends the first observation, then empties the temporary, whose destructor
        // therefore leaves secondEnds at 0.
        moved = ObservationToken([&] { ++secondEnds; });
        EXPECT_EQ(firstEnds, 1) << "replacing a token ends what it held";
        moved.end();
        moved.end();
        EXPECT_EQ(secondEnds, 1);
    }
    EXPECT_EQ(firstEnds, 1);
    EXPECT_EQ(secondEnds, 1);
}

TEST(FakeApplicationActivationTest, CallsTheLiveObserversAndToleratesTokensThatOutliveIt) {
    int calls = 0;
    // Declared outside the block so that it is destroyed after the activation object.
    ObservationToken outliving;
    {
        FakeApplicationActivation activation;
        auto token = activation.observe([&] { ++calls; });
        // An observer that ends the other one while being called.
        outliving = activation.observe([&] { token.end(); });
        activation.activate();
        activation.activate();
        // The first activation counts one call and then ends that observer; the second reaches
        // only the remaining one.
        EXPECT_EQ(activation.observerCount(), 1u);
        EXPECT_EQ(calls, 1);
    }
    outliving.end();
}

}  // namespace
}  // namespace platform
