/*
 * Checks the eye in three ways: the offset that moves its pupil, the pixels it paints, and the
 * follower attached to a component. Offsets are compared with values worked out from the formula,
 * and the drawing is judged by alpha values on a transparent image. The follower is stored in the
 * component's own properties under the name passed in, which is where the test looks for it.
 */
#include "ui/kit/Eye.h"
#include "ui/kit/KitImages.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Eye, PupilLeansTowardsThePointer)
{
    struct Case
    {
        juce::Point<float> mouse, centre;
        float radius;
        juce::Point<float> expected;
    };
    // (3, 4) from the centre at radius 10: n = 5, (1 - e^(-5/9)) * 0.165 / 5 = 0.0140661.
    const float k = (1.0f - std::exp(-5.0f / 9.0f)) * 0.165f / 5.0f;
    // A zero or negative radius, or a pointer almost on the centre, is expected to give no lean.
    // At distance 9 ln 2 and radius 10 the exponential is one half, so the lean is 0.165 / 2 =
    // 0.0825; from 100000 px away it has levelled off at 0.165.
    const std::vector<Case> cases = {
        {{50, 50}, {50, 50}, 10, {0, 0}},          {{50.0005f, 50}, {50, 50}, 10, {0, 0}},
        {{90, 50}, {50, 50}, 0, {0, 0}},           {{90, 50}, {50, 50}, -3, {0, 0}},
        {{53, 54}, {50, 50}, 10, {3 * k, 4 * k}},  {{50 + 9 * std::log(2.0f), 50}, {50, 50}, 10, {0.0825f, 0}},
        {{50, 100050}, {50, 50}, 10, {0, 0.165f}}, {{-99950, 50}, {50, 50}, 10, {-0.165f, 0}},
    };
    for (const auto& c : cases)
    {
        const auto offset = ombry::ui::eyePupilOffset(c.mouse, c.centre, c.radius);
        EXPECT_NEAR(offset.x, c.expected.x, 1e-5f) << c.mouse.toString() << " r " << c.radius;
        EXPECT_NEAR(offset.y, c.expected.y, 1e-5f) << c.mouse.toString() << " r " << c.radius;
    }
}

TEST(Eye, IsClosedAtTheStartAndOpenLater)
{
    auto closed = kitimages::blank(100, 100);
    {
        juce::Graphics g(closed);
        ombry::ui::drawEye(g, 50, 50, 40, 0.0f, std::nullopt, {});
    }
    EXPECT_TRUE(kitimages::isBlank(closed));

    auto open = kitimages::blank(100, 100);
    {
        juce::Graphics g(open);
        ombry::ui::drawEye(g, 50, 50, 40, 3.0f, std::nullopt, {});
    }
    EXPECT_FALSE(kitimages::isBlank(open));
    // The pupil sits in the middle of the iris hole, with a clear ring around it.
    EXPECT_GT(open.getPixelAt(50, 50).getAlpha(), 200);
    EXPECT_EQ(open.getPixelAt(50, 40).getAlpha(), 0);
}

TEST(Eye, FollowingTheSameComponentTwiceKeepsOneFollower)
{
    juce::Component component;
    component.setBounds(0, 0, 100, 100);
    ombry::ui::followEye(component, "quarnEye", 50, 50, 20);
    auto* first = component.getProperties()["quarnEye"].getObject();
    ASSERT_NE(dynamic_cast<ombry::ui::EyeFollow*>(first), nullptr);

    // The same address after the second call shows that the stored follower was kept, not replaced
    // by a new one.
    ombry::ui::followEye(component, "quarnEye", 50, 50, 20);
    EXPECT_EQ(component.getProperties()["quarnEye"].getObject(), first);
}
