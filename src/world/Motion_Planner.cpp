// The straight and potential step planners. Recording a path runs the
// planner on the instance itself and puts back its position and direction
// afterwards.
#include "world/Motion_Planner.h"

#include "base/Convert.h"
#include "game/Path.h"
#include "world/Motion.h"
#include "world/Run_Query.h"

#include <cmath>

namespace {

// The double pi and this single-precision value differ slightly, so an angle that std::atan2 gives
// as exactly half a turn converts to about 179.999995 degrees rather than 180. MP_PointDirection
// absorbs that when it rounds to a float and snaps to whole degrees.
constexpr double kPi = 3.1415927410125732;  // pi in single precision
constexpr float kPathSpeed = 100.0f;

// One set of settings in the world's record serves all instances, so a change made for one of them
// also steers the others from their next step on.
MotionPotentialSettings& Settings() { return World_State.motion.potential; }


bool Finite(const CGameInstance* in, float xgoal, float ygoal, float step) {
    return std::isfinite(in->i_x) && std::isfinite(in->i_y) && std::isfinite(xgoal) && std::isfinite(ygoal) &&
           std::isfinite(step);
}

double Radians(double degrees) { return degrees * kPi / 180.0; }

// Subtracting in double keeps the difference of large coordinates exact enough, and the squares of
// float-range values cannot overflow a double.
double DistanceTo(const CGameInstance* in, float x, float y) {
    const double dx = double(x) - in->i_x, dy = double(y) - in->i_y;
    return std::sqrt(dx * dx + dy * dy);
}

// Moves to (x, y) facing it; speed stays, hspeed and vspeed follow.
void StepTo(CGameInstance* in, float x, float y) {
    // The direction has to be taken before the move: afterwards both points would be the same and
    // MP_PointDirection would answer 0.
    Motion_SetDirection(in, MP_PointDirection(in->i_x, in->i_y, x, y));
    in->SetPosition(x, y);
}

// What a recording planner must restore: its steps change nothing else directly, and the speed is
// left alone by Motion_SetDirection.
struct SavedPlace {
    float x, y, direction;
};

SavedPlace Remember(const CGameInstance* in) { return {in->i_x, in->i_y, in->i_direction}; }

void PutBack(CGameInstance* in, const SavedPlace& s) {
    in->SetPosition(s.x, s.y);
    Motion_SetDirection(in, s.direction);
}

// Old points go before planning begins, so a planner that fails after this leaves an empty or
// partial route, not the previous one.
void StartRecording(CPath* path) {
    path->Clear();
    path->SetKind(PATH_KIND_STRAIGHT);
    path->SetClosed(false);
}

// Tries one candidate direction and moves only if the turn is allowed and both test points are
// free. A refused try leaves the instance untouched, which MP_PotentialStep relies on when it goes
// on to the next candidate.
bool PotentialTry(CGameInstance* in, double dir, float step, int32_t obj, bool checkAll) {
    while (dir <= 0) dir += 360;
    while (dir >= 360) dir -= 360;
    // The shorter way round counts: facing 10 with a candidate of 350 gives 340, which becomes a
    // turn of 20 and passes a limit of 30.
    double turn = std::fabs(dir - in->i_direction);
    if (turn > 180) turn = 360 - turn;
    if (turn > Settings().maxRotation) return false;
    // Room y grows downwards while angles grow counter-clockwise, so the sine is subtracted from y
    // below.
    const double c = std::cos(Radians(dir)), s = std::sin(Radians(dir));
    // With ahead 3 and step 4 the first test is 12 units out, and the landing point at 4 is tested
    // second. Points in between are not tested.
    const double ahead = double(Settings().ahead) * step;
    if (!MP_IsFree(in, Convert_RealToFloat(in->i_x + c * ahead), Convert_RealToFloat(in->i_y - s * ahead), obj,
                   checkAll))
        return false;
    const float x = Convert_RealToFloat(in->i_x + c * step), y = Convert_RealToFloat(in->i_y - s * step);
    if (!MP_IsFree(in, x, y, obj, checkAll)) return false;
    Motion_SetDirection(in, Convert_RealToFloat(dir));
    in->SetPosition(x, y);
    return true;
}

// Steps the potential planner may take without moving before it gives up:
// turning on the spot comes back to where it began after a full circle.
int32_t StandStillLimit() {
    // Without turning on the spot a failed step would be repeated unchanged, so one is enough.
    // With a rotation of 30 the limit is 360 / 30 + 1 = 13. The setting is at least 1, so the
    // division is sound and the result is at most 361.
    if (!Settings().onSpot) return 1;
    return int32_t(std::ceil(360.0 / Settings().maxRotation)) + 1;
}

}  // namespace

void MP_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot) {
    // "not >= 1" also turns NaN into 1, keeping every loop over them finite.
    Settings().maxRotation = maxRotation >= 1 ? maxRotation : 1;
    Settings().rotationStep = rotationStep >= 1 ? rotationStep : 1;
    Settings().ahead = ahead >= 1 ? ahead : 1;
    Settings().onSpot = onSpot;
}

void MP_ResetPotentialSettings() { Settings() = MotionPotentialSettings{}; }

bool MP_IsFree(CGameInstance* instance, float x, float y, int32_t obj, bool checkAll) {
    // A specific object index decides alone; checkAll matters just for kQueryAll.
    if (obj != kQueryAll) return !Run_PlaceMeeting(instance, obj, x, y);
    return checkAll ? Run_PlaceEmpty(instance, x, y) : Run_PlaceFree(instance, x, y);
}

// Answers a value from 0 up to but not including 360. From (0, 0) to (10, 10) std::atan2 gives 45,
// turned into 315 because y points down; to (10, -10) it gives -45, turned into 45.
float MP_PointDirection(float x1, float y1, float x2, float y2) {
    const double h = double(x2) - x1, v = double(y2) - y1;
    // Vertical lines get exact answers without trigonometry, and two equal points give 0.
    if (h == 0) return v > 0 ? 270.0f : (v < 0 ? 90.0f : 0.0f);
    const double d = std::atan2(v, h) * 180.0 / kPi;
    float direction = Convert_RealToFloat(d <= 0 ? 0.0 - d : 360.0 - d);
    // As the motion module does: within 0.0001 of a whole degree is that
    // degree, and 360 is 0.
    const float whole = std::nearbyint(direction);
    if (std::fabs(direction - whole) < 0.0001f) direction = whole;
    return std::fmod(direction, 360.0f);
}

// A blocked step changes neither position nor direction. The return value speaks of distance, not
// of movement, so callers that need to know whether the instance moved must compare positions, as
// MP_LinearPath does.
bool MP_LinearStep(CGameInstance* in, float xgoal, float ygoal, float step, int32_t obj, bool checkAll) {
    if (!in) return false;
    if (in->i_x == xgoal && in->i_y == ygoal) return true;
    const double d = DistanceTo(in, xgoal, ygoal);
    const bool reached = step >= d;
    // Within reach the target is the goal itself, which prevents overshooting. Otherwise it is a
    // share of the way: from (0, 0) to (30, 40) the distance is 50, and a step of 5 leads to (3,
    // 4).
    float x = xgoal, y = ygoal;
    if (!reached) {
        x = Convert_RealToFloat(in->i_x + (double(xgoal) - in->i_x) * step / d);
        y = Convert_RealToFloat(in->i_y + (double(ygoal) - in->i_y) * step / d);
    }
    if (MP_IsFree(in, x, y, obj, checkAll)) StepTo(in, x, y);
    return reached;
}

bool MP_LinearPath(CGameInstance* in, CPath* path, float xgoal, float ygoal, float step, int32_t obj,
                   bool checkAll) {
    // Written as "not > 0" so that a NaN step is refused too. This exit comes before
    // StartRecording and leaves the path as it was.
    if (!in || !path || !(step > 0)) return false;
    const SavedPlace saved = Remember(in);
    StartRecording(path);
    if (!Finite(in, xgoal, ygoal, step)) return false;
    bool reached = false;
    for (int32_t steps = 0; steps < kPlannerMaxSteps; ++steps) {
        const float x = in->i_x, y = in->i_y;
        // The point is recorded before the step, so the start is included. A free line of length
        // 10 with step 4 records 0, 4 and 8, then the goal at 10.
        path->AddPoint(x, y, kPathSpeed);
        if (MP_LinearStep(in, xgoal, ygoal, step, obj, checkAll)) {
            path->AddPoint(xgoal, ygoal, kPathSpeed);
            reached = true;
            break;
        }
        // Nothing else changes between steps, so one that did not move, being blocked or too small
        // for single precision, would fail again. The points so far stay in the path.
        if (in->i_x == x && in->i_y == y) break;
    }
    PutBack(in, saved);
    return reached;
}

bool MP_PotentialStep(CGameInstance* in, float xgoal, float ygoal, float step, int32_t obj, bool checkAll) {
    if (!in) return false;
    if (in->i_x == xgoal && in->i_y == ygoal) return true;
    if (step >= DistanceTo(in, xgoal, ygoal)) {
        if (MP_IsFree(in, xgoal, ygoal, obj, checkAll)) StepTo(in, xgoal, ygoal);
        return true;
    }
    // Candidates fan out from this direction. With a goal at 90 and a rotation step of 10 they are
    // 90, then 80 and 100, then 70 and 110, and so on; the smaller angle is tried first.
    const double goal = MP_PointDirection(in->i_x, in->i_y, xgoal, ygoal);
    for (double m = 0; m < 180; m += Settings().rotationStep) {
        if (PotentialTry(in, goal - m, step, obj, checkAll) || PotentialTry(in, goal + m, step, obj, checkAll))
            return false;
    }
    // No candidate within the allowed turn was free. Turning in place brings other directions
    // within maxRotation for the next call.
    if (Settings().onSpot) Motion_SetDirection(in, in->i_direction + Settings().maxRotation);
    return false;
}

bool MP_PotentialPath(CGameInstance* in, CPath* path, float xgoal, float ygoal, float step, float factor,
                      int32_t obj, bool checkAll) {
    if (!in || !path || !(factor >= 1) || !(step > 0)) return false;
    const SavedPlace saved = Remember(in);
    StartRecording(path);
    if (!Finite(in, xgoal, ygoal, step)) return false;
    path->AddPoint(in->i_x, in->i_y, kPathSpeed);
    // For a goal 100 away and a factor of 4, recording stops once the path is longer than 400. The
    // length is tested before a step, so the last one may go past the limit.
    const double limit = DistanceTo(in, xgoal, ygoal) * factor;
    const int32_t standStillLimit = StandStillLimit();
    int32_t standing = 0;
    bool reached = false;
    for (int32_t steps = 0; steps < kPlannerMaxSteps && path->GetLength() <= limit && standing < standStillLimit;
         ++steps) {
        const float x = in->i_x, y = in->i_y;
        if (MP_PotentialStep(in, xgoal, ygoal, step, obj, checkAll)) {
            path->AddPoint(xgoal, ygoal, kPathSpeed);
            reached = true;
            break;
        }
        path->AddPoint(in->i_x, in->i_y, kPathSpeed);
        // Standing still does not end the recording at once as it does for the straight planner,
        // since turning may open a way. A real move starts the count again.
        standing = (in->i_x == x && in->i_y == y) ? standing + 1 : 0;
    }
    PutBack(in, saved);
    return reached;
}
