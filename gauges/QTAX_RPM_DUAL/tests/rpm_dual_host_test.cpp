// The tachometer run by the panel host: the order of its calls into the host and
// its needles as the host places them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gauge_test.h"
#include "rpm_dual_geometry.h"

namespace {

// Loads the module file and places the gauge named QTAX_RPM_DUAL, so each test drives it through
// the host's own services.
class RpmDualInHost : public GaugeTest {
protected:
    RpmDualInHost() : GaugeTest(MODULE_FILE, "QTAX_RPM_DUAL") {}

    // Turns each call into its service name, followed by its detail when there is one, so a whole
    // sequence of calls compares as a single vector.
    static std::vector<std::string> services(const std::vector<ServiceCall>& calls)
    {
        std::vector<std::string> names;
        for (const ServiceCall& call : calls)
            names.push_back(call.service + (call.detail.empty() ? "" : " " + call.detail));
        return names;
    }
};

TEST_F(RpmDualInHost, CallsTheHostInItsOrder)
{
    std::vector<ServiceCall> calls;
    // The host appends every service call to this local vector until logging is switched off with
    // nullptr at the end, before the vector goes out of scope.
    host.log_service_calls(&calls);
    start();
    Element* root = placement->chain.at(0);
    MouseRectList* mouse = placement->registered_mouse;
    ASSERT_NE(mouse, nullptr) << "the list is registered from install on";
    const std::string face_size = std::to_string(rpm_dual_face_size);
    // The mouse list detail is the face size as width x height, for example "302x302" if the face
    // is 302 pixels square. The two variable_initialize calls are the engines' scalers.
    EXPECT_EQ(services(calls), (std::vector<std::string>{"element_list_install 1",
                                                        "mouse_list_install " + face_size + "x" + face_size,
                                                        "mouse_list_register", "element_list_initialize",
                                                        "variable_initialize", "variable_initialize"}));
    EXPECT_EQ(calls[0].subject, root);
    EXPECT_EQ(calls[1].subject, mouse);
    EXPECT_EQ(calls[2].subject, mouse);
    // Distinct subjects show that the two scalers are separate variables. Their addresses are kept
    // so they can be matched against the lookups made in each frame.
    EXPECT_NE(calls[4].subject, calls[5].subject);
    const void* left_scaler = calls[4].subject;
    const void* right_scaler = calls[5].subject;

    calls.clear();
    run_frame();
    // In each frame the elements are updated before the scalers are looked up, left scaler first,
    // so a needle's value uses the scalers from the previous frame.
    EXPECT_EQ(services(calls), (std::vector<std::string>{"element_list_update", "variable_lookup", "variable_lookup",
                                                        "element_list_generate 0", "element_list_draw"}));
    EXPECT_EQ(calls[1].subject, left_scaler);
    EXPECT_EQ(calls[2].subject, right_scaler);

    calls.clear();
    host.stop(*placement);
    EXPECT_EQ(services(calls), (std::vector<std::string>{"mouse_list_unregister", "element_list_kill"}));
    EXPECT_EQ(calls[0].subject, mouse);
    EXPECT_EQ(calls[1].subject, root);
    // Kill must leave the placement with no mouse list registered, so a later placement starts
    // clean.
    EXPECT_EQ(placement->registered_mouse, nullptr) << "no list is left registered after kill";
    host.log_service_calls(nullptr);
}

// The direction from a pivot to a face point, as the host measures needle angles.
double direction(PixelPoint pivot, PixelPoint point)
{
    // Gives degrees in the range -180 to 180 from the pixel offsets, in the same measure as the
    // needle angles that the host stores.
    return std::atan2(point.y - pivot.y, point.x - pivot.x) * 180.0 / std::numbers::pi;
}

double turn_difference(double a, double b)
{
    // The smallest turn between two directions. For example, 350 and 10 give fmod(340, 360) = 340,
    // and min(340, 20) = 20.
    const double difference = std::fmod(std::fabs(a - b), 360.0);
    return std::min(difference, 360.0 - difference);
}

TEST_F(RpmDualInHost, NeedlesPointAtTheirRedFortyMarksAndFollowAScalerAfterTheNextUpdate)
{
    // Tokens 135 and 170 are the left and right engine speeds, and 154 and 189 their scalers. Each
    // needle is expected to show 16000 * 16384 / 65536 = 4000.
    host.vars().set(135, 16000.0);
    host.vars().set(170, 16000.0);
    host.vars().set(154, 16384.0);
    host.vars().set(189, 16384.0);
    start();
    // The needles swing up from rest at most 6 degrees a frame; a second is enough.
    for (int number = 0; number < 18; ++number)
        run_frame();
    // States follow chain order: face, then right needle at index 1, then left needle at index 2.
    const ElementState& right = placement->states[1];
    const ElementState& left = placement->states[2];
    EXPECT_EQ(left.value, 4000.0);
    EXPECT_EQ(right.value, 4000.0);
    // The 4000 rows of the tables.
    const TablePoint& left_forty = rpm_dual_left_table_points[2];
    const TablePoint& right_forty = rpm_dual_right_table_points[4];
    ASSERT_EQ(left_forty.value, 4000.0);
    ASSERT_EQ(right_forty.value, 4000.0);
    // A settled needle must point exactly from its pivot through the table point for its value.
    EXPECT_NEAR(turn_difference(left.angle, direction({rpm_dual_left_pivot_x, rpm_dual_left_pivot_y},
                                                      {left_forty.x, left_forty.y})),
                0.0, 1e-9);
    EXPECT_NEAR(turn_difference(right.angle, direction({rpm_dual_right_pivot_x, rpm_dual_right_pivot_y},
                                                       {right_forty.x, right_forty.y})),
                0.0, 1e-9);

    // Halving only the left scaler should give 16000 * 8192 / 65536 = 2000, but only after one
    // more frame, because lookups follow the element update.
    host.vars().set(154, 8192.0); // left engine only
    run_frame();
    EXPECT_EQ(left.value, 4000.0) << "this update still divides by the scaler looked up before it";
    run_frame();
    EXPECT_EQ(left.value, 2000.0);
    EXPECT_EQ(right.value, 4000.0);
}

} // namespace
