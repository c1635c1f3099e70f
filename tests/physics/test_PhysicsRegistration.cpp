// The "Physics.." group: a built-in's id is its place in the table, so the
// order and the argument counts are part of a game file's meaning.
#include "bindings/physics/Function_Physics.h"
#include "script/Code_Function.h"

#include "support/EngineFixture.h"

#include <string>

namespace {

// Registers the physics built-ins and checks each new table entry, by position, against a written
// list of names and argument counts. Ids are taken relative to the table's size before
// registration, so built-ins registered earlier do not matter.
class PhysicsRegistration : public EngineFixture {};

TEST_F(PhysicsRegistration, FortyBuiltInsInTheirOrderWithTheirCounts) {
    const struct {
        const char* name;
        int32_t args;
    } expected[] = {
        {"physics_world_create", 1}, {"physics_world_gravity", 2}, {"physics_world_update_speed", 1},
        {"physics_world_update_iterations", 1}, {"physics_world_draw_debug", 1}, {"physics_pause_enable", 1},
        {"physics_fixture_create", 0}, {"physics_fixture_set_kinematic", 1}, {"physics_fixture_set_awake", 2},
        {"physics_fixture_set_density", 2}, {"physics_fixture_set_restitution", 2},
        {"physics_fixture_set_friction", 2}, {"physics_fixture_set_collision_group", 2},
        {"physics_fixture_set_sensor", 2}, {"physics_fixture_set_linear_damping", 2},
        {"physics_fixture_set_angular_damping", 2}, {"physics_fixture_set_circle_shape", 2},
        {"physics_fixture_set_box_shape", 3}, {"physics_fixture_set_polygon_shape", 1},
        {"physics_fixture_set_edge_shape", 5}, {"physics_fixture_add_point", 3}, {"physics_fixture_bind", 2},
        {"physics_fixture_delete", 1}, {"physics_apply_force", 4}, {"physics_apply_impulse", 4},
        {"physics_apply_local_force", 4}, {"physics_apply_local_impulse", 4}, {"physics_apply_torque", 1},
        {"physics_mass_properties", 4}, {"physics_draw_debug", 0}, {"physics_test_overlap", 4},
        {"physics_joint_distance_create", 7}, {"physics_joint_revolute_create", 11},
        {"physics_joint_prismatic_create", 13}, {"physics_joint_pulley_create", 14},
        {"physics_joint_gear_create", 5}, {"physics_joint_enable_motor", 2}, {"physics_joint_get_value", 2},
        {"physics_joint_set_value", 3}, {"physics_joint_delete", 1},
    };
    // Read before registering: row k of the list must get id first + k, so physics_pause_enable,
    // row 5, belongs at first + 5. Two swapped entries fail at both of their rows.
    const int32_t first = Code_Function_Count();
    Function_Physics_Init();
    // Fatal, because the loop below reads 40 entries from first on and would otherwise ask for ids
    // that were not registered.
    ASSERT_EQ(Code_Function_Count() - first, 40);
    for (int32_t k = 0; k < 40; ++k) {
        const char* name = nullptr;
        // -2 is no count in the list, so a count that GetInfo leaves unset cannot pass as a match.
        int32_t args = -2;
        ASSERT_TRUE(Code_Function_GetInfo(first + k, &name, nullptr, &args));
        // Made a std::string so that the text is compared and not the two pointers.
        EXPECT_EQ(std::string(name), expected[k].name) << k;
        EXPECT_EQ(args, expected[k].args) << name;
    }
}

}  // namespace
