// The physics scene of scripts/bench-physics (2,000 boxes of 0.6 m dropped
// into a container, 600 steps of 1/60 s with 10 and 10 iterations) run two
// ways on the same Box2D library: bare, reading every body's position and
// angle after each step as a game reads them to draw, and through the
// engine's world (instances bound to bodies, the 32-bit category filter, the
// per-frame copy onto instances, contacts recorded and delivered as the
// boxes' collision events). The difference is the cost of the engine's
// binding.
#include "app/App_Wire.h"
#include "app/Engine.h"
#include "base/Settings.h"
#include "physics/Physics_Fixture.h"
#include "physics/Physics_Room.h"
#include "physics/Physics_World.h"
#include "script/Code_Error.h"
#include "script/Event_Names.h"
#include "script/Variable_Main.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"

#include <box2d/box2d.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// 50 columns by 40 rows make the 2,000 boxes, and 600 steps of 1/60 s are 10 simulated seconds.
constexpr int32_t kCols = 50, kRows = 40, kSteps = 600;

void BM_Box2DScene(benchmark::State& state) {
    for (auto _ : state) {
        // Gravity is +10 in y, so y grows downward and the floor has the largest y.
        b2World world(b2Vec2(0, 10));
        // A body definition is static by default, so the walls never move whatever their density.
        // SetAsBox takes half extents, and CreateFixture clones the shape, so a local one is
        // enough.
        auto wall = [&](float x, float y, float hw, float hh) {
            b2BodyDef def;
            def.position.Set(x, y);
            b2PolygonShape shape;
            shape.SetAsBox(hw, hh);
            world.CreateBody(&def)->CreateFixture(&shape, 0);
        };
        // The floor's top is at 47 - 0.5 = 46.5, and the side walls' inner faces are at x = 10.5
        // and 53.5.
        wall(32, 47, 32, 0.5f);
        wall(10, 24, 0.5f, 24);
        wall(54, 24, 0.5f, 24);
        std::vector<b2Body*> boxes;
        b2PolygonShape box;
        box.SetAsBox(0.3f, 0.3f);
        for (int32_t row = 0; row < kRows; ++row) {
            for (int32_t col = 0; col < kCols; ++col) {
                b2BodyDef def;
                def.type = b2_dynamicBody;
                // Centres run from x = 12.4 to 12.4 + 49 * 0.8 = 51.6, inside the walls. A pitch
                // of 0.8 for boxes 0.6 wide leaves gaps of 0.2, so none overlap at the start.
                def.position.Set(12.4f + col * 0.8f, 2 + row * 0.8f);
                b2Body* b = world.CreateBody(&def);
                b->CreateFixture(&box, 1);
                boxes.push_back(b);
            }
        }
        std::vector<float> xs(boxes.size()), ys(boxes.size()), angles(boxes.size());
        for (int32_t step = 0; step < kSteps; ++step) {
            world.Step(1.0f / 60, 10, 10);
            for (size_t i = 0; i < boxes.size(); ++i) {
                xs[i] = boxes[i]->GetPosition().x;
                ys[i] = boxes[i]->GetPosition().y;
                angles[i] = boxes[i]->GetAngle();
            }
        }
        benchmark::DoNotOptimize(ys.data());
    }
}
// One iteration is the whole scene, so the time includes building and destroying the world as well
// as the 600 steps.
BENCHMARK(BM_Box2DScene)->Unit(benchmark::kMillisecond)->Iterations(1);

void GiveEvent(int32_t object, int32_t kind, int32_t sub, const char* text) {
    auto* event = new CEvent();
    event->SetSource(text);
    // Set before Compile, so that the script is compiled with this object as the current one.
    Script_State.event.object = object;
    if (!event->Compile()) std::abort();
    Object_Find(object)->SetEvent(kind, sub, event);
}

void BM_EngineScene(benchmark::State& state) {
    // Has to precede Engine_Start: SDL reads the variable when its video starts, and the offscreen
    // driver needs no display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EngineHooks hooks = App_EngineHooks();
    hooks.script.error.exitProgram = [](int) {};
    Engine_Start(QuillmereSettings{}, hooks);
    Script_State.error.show = false;
    Variable_Global_Init();
    const int32_t wallObject = Object_Add(), boxObject = Object_Add();
    // The collision scripts add to hits, which reads it first, so the create event gives it a
    // value.
    GiveEvent(boxObject, EVENT_CREATE, 0, "hits = 0;");
    GiveEvent(boxObject, EVENT_COLLISION, boxObject, "hits += 1;");
    GiveEvent(boxObject, EVENT_COLLISION, wallObject, "hits += 1;");
    Object_Lists_Build();
    for (auto _ : state) {
        World_State.room.current = new CGameRoom();
        World_State.room.current->speed = 60;
        // Works on the current room, so the room is set first and its physicsWorld read
        // afterwards.
        Physics_CreateCurrentWorld(0.1f);
        CPhysicsWorld* world = World_State.room.current->physicsWorld;
        // Positions are in room units but the shape is given in metres, hence the factor 0.1: a
        // box at x = 124 with half width 3 matches the bare scene's 12.4 and 0.3.
        auto bind = [&](int32_t object, float x, float y, float hw, float hh, float density) {
            CPhysicsFixture* f = Physics_CreateFixture();
            f->SetBoxShape(hw * 0.1f, hh * 0.1f);
            f->density = density;
            world->BindFixture(f, World_State.room.current->AddInstance(x, y, object));
            // The fixture serves a single bind and goes at once, so the 2,003 made per scene don't
            // pile up.
            Physics_DeleteFixture(f->id);
        };
        bind(wallObject, 320, 470, 320, 5, 0);
        bind(wallObject, 100, 240, 5, 240, 0);
        bind(wallObject, 540, 240, 5, 240, 0);
        for (int32_t row = 0; row < kRows; ++row)
            for (int32_t col = 0; col < kCols; ++col) bind(boxObject, 124.0f + col * 8, 20.0f + row * 8, 3, 3, 1);
        for (int32_t step = 0; step < kSteps; ++step) world->Update(60, false);
        delete World_State.room.current;
        // Cleared so that nothing reaches the deleted room before the next iteration or
        // Engine_Stop.
        World_State.room.current = nullptr;
    }
    Engine_Stop();
}
BENCHMARK(BM_EngineScene)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
