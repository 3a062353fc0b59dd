#pragma once
// ge_Engine, the engine, clutch and gearbox of a car: the torque from the throttle and a torque
// curve, through the gear, the final drive and the clutch to the first differential; the engine
// speed follows that differential while the clutch is engaged; gear changes run on simulated
// time, automatically or on the gear key. Game thread only.

#include "game/core/named_list.h"

#include <cstdint>

class ge_Vehicle;
class ge_Curve;
struct ge_BlockSource;

constexpr int GE_GEARS_MAX = 10;
constexpr uint32_t GE_ENGINE_AUTO_SHIFT = 0x1; // flags: automatic shifting
constexpr float GE_RAD_S_TO_RPM = 0.15915494f * 60.0f;

class ge_Engine : public ge_NamedRecord {
public:
    explicit ge_Engine(ge_Vehicle *vehicle);

    // Reads an "Engine" block, then Reset. 0 after an error line: no word or no curve of that
    // name after "CurveTorque:", a "GearBox" count outside 1..10, a number out of its range, a
    // torque curve whose largest share takes MaxTorque: past its bound.
    int32_t Read(ge_Vehicle *vehicle, const ge_BlockSource &source, const char *name,
                 int32_t isNew);
    // Gear 1, standstill, no gear change.
    void Reset();
    // Gear g when 0 <= g < gearCount.
    void SetGear(int32_t g);
    // Per-mille throttle and clutch; the clutch is kept while a gear change runs.
    void SetThrottle(int32_t throttle, int32_t clutch);
    float TorqueAtRpm(float rpm) const;
    float BrakingTorque(float rpm) const;
    // Vehicle step 3.
    void UpdateTorque();
    // The differential's input torque and the inertia it sees.
    float DriveTorque() const;
    float DriveTorqueUnchecked() const;
    float DriveInertia() const;
    float TotalInertia() const;
    // Vehicle step 14: engine speed from the drive line, automatic shifting, a running change.
    void UpdateGearbox();
    // The gear key (once per step, by the sound update).
    void ManualShift();
    void SetRpm(float rpm) { omega = rpm * 0.10471976f; }
    float Rpm() const { return omega * GE_RAD_S_TO_RPM; }
    // True while a gear change runs.
    bool Shifting() const { return shifting; }

    ge_Vehicle *vehicle = nullptr;
    float torqueReaction = 0;
    float size = 0.25f;
    float position[3] = {};
    float maxRpm = 5000.0f;
    float idleRpm = 500.0f;
    float friction = 0;
    float mass = 0;
    uint32_t flags = 0; // GE_ENGINE_AUTO_SHIFT
    float brakingCoeff = 0;
    ge_Curve *torqueCurve = nullptr; // the scene's
    float maxTorque = 0;
    float inertiaEngine = 1.0f;
    float inertiaFinalDrive = 0;
    float gearRatio[GE_GEARS_MAX] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int32_t gearCount = 4;
    float finalDrive = 1.0f;
    float gearInertia[GE_GEARS_MAX] = {};
    int32_t timeToDeclutch = 500; // ms
    int32_t timeToClutch = 500;   // ms
    float shiftUpRpm = 3500.0f;
    float shiftDownRpm = 2000.0f;
    int32_t gear = 1;
    float torque = 0;
    float clutch = 1.0f;    // 0 declutched .. 1 engaged
    int32_t shiftStart = 0; // simulated ms at which the running change began
    int32_t targetGear = 0;
    float omega = 0;    // rad/s
    float throttle = 0; // 0..1
    // A change begun at simulated time 0 is still a change (shiftStart alone cannot tell).
    bool shifting = false;

private:
    void StartShift(int32_t to);
};
