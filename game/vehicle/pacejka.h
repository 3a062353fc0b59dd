#pragma once
// ge_Pacejka, a tyre's coefficients and the 1989 magic formula for the longitudinal force, the
// lateral force and the aligning moment. Each wheel holds one. Any thread (plain data).

#include <cstdint>

struct ge_BlockSource;

constexpr int GE_PACEJKA_A = 15; // lateral
constexpr int GE_PACEJKA_B = 11; // longitudinal
constexpr int GE_PACEJKA_C = 18; // aligning moment

class ge_Pacejka {
public:
    // Reads a "Pacejka" block: "FXa0To13:" gives the 15 lateral a, "FYb0To10:" the 11
    // longitudinal b, "MZc0To17:" the 18 c (the keywords' names are swapped in stored tyre
    // data). Returns 1; 0 after the error line of a number out of range, which names the
    // block by vehicle and wheel.
    int32_t Read(const ge_BlockSource &source, const char *vehicle = nullptr,
                 const char *wheel = nullptr);
    // fx, fy and mz from the inputs. Where a formula's B would divide by (nearly) zero it is
    // 99999.
    void Evaluate();

    float a[GE_PACEJKA_A] = {};
    float b[GE_PACEJKA_B] = {};
    float c[GE_PACEJKA_C] = {};
    // Inputs.
    float camber = 0;    // degrees; the wheel always gives 0
    float slipAngle = 0; // degrees
    float slipRatio = 0; // per cent
    float load = 0;      // kN
    // Outputs.
    float fx = 0; // N
    float fy = 0; // N
    float mz = 0; // N m
    // Working values of the evaluation.
    float longStiffness = 0;
    float latStiffness = 0;
    float longPeak = 0;
    float latShift = 0;
    float spare = 0;
};
