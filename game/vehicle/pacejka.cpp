// The Pacejka '89 tyre formulas.

#include "game/vehicle/pacejka.h"

#include "game/core/named_list.h"
#include "game/vehicle/block_reader.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kGuardB = 99999.0;

// D sin(C atan(B x - E (B x - atan(B x)))).
double Magic(double b, double c, double d, double e, double x) {
    const double bx = b * x;
    return d * std::sin(c * std::atan(bx - e * (bx - std::atan(bx))));
}

// The longitudinal and aligning stiffness carry the factor e^(-b5 Fz) and e^(-c5 Fz), Fz the
// load in kN, which is below 0 while a wheel touches the ground with its spring past rest. At
// b5 = 1e6 the factor leaves a double's range at a load of -0.7 N, the stiffness becomes
// infinite and the formula's shape term inf - inf. Within +-1 per kN the factor, and with it
// the whole formula for any other coefficients within the blocks' limit, stays finite for
// loads of hundreds of kN either way, far past any wheel's; tyre data has these near 0.
constexpr float kLoadExponentMax = 1.0f;
constexpr int kLoadExponent = 5; // b5 and c5

// count coefficients into out, the load exponent held within its bound.
void ReadCoefficients(ge_BlockReader &r, float *out, int count) {
    r.ReadFloats(out, kLoadExponent);
    r.ReadFloat(out + kLoadExponent, -kLoadExponentMax, kLoadExponentMax);
    r.ReadFloats(out + kLoadExponent + 1, count - kLoadExponent - 1);
}

} // namespace

int32_t ge_Pacejka::Read(const ge_BlockSource &source, const char *vehicle, const char *wheel) {
    ge_BlockReader r(source);
    while (r.Next()) {
        if (r.Is("FXa0To13:"))
            r.ReadFloats(a, GE_PACEJKA_A);
        else if (r.Is("FYb0To10:"))
            ReadCoefficients(r, b, GE_PACEJKA_B);
        else if (r.Is("MZc0To17:"))
            ReadCoefficients(r, c, GE_PACEJKA_C);
    }
    char part[GE_NAME_MAX + 16];
    snprintf(part, sizeof part, "%s Pacejka", wheel ? wheel : "");
    return r.RefusedNumber("Vehicle", vehicle, "Wheel", part) ? 0 : 1;
}

void ge_Pacejka::Evaluate() {
    const double fz = load, g = camber, ag = std::fabs(g);

    // Longitudinal, from b.
    {
        const double C = b[0];
        const double D = fz * (b[1] * fz + b[2]);
        const double BCD = (b[3] * fz * fz + b[4] * fz) * std::exp(-b[5] * fz);
        const double B = (std::fabs(C) < 1e-5 || std::fabs(D) < 1e-5) ? kGuardB : BCD / (C * D);
        const double E = b[6] * fz * fz + b[7] * fz + b[8];
        const double sh = b[9] * fz + b[10];
        fx = float(Magic(B, C, D, E, slipRatio + sh));
        longPeak = float(D);
        longStiffness = float(B * C * D);
    }
    // Lateral, from a.
    {
        const double C = a[0];
        const double D = (a[1] * fz + a[2]) * fz;
        const bool guard = std::fabs(C) < 1e-5 || std::fabs(D) < 1e-5 || std::fabs(a[4]) < 1e-5;
        // Without a4 the stiffness term would divide by zero (0 / 0 at zero load).
        const double BCD = std::fabs(a[4]) < 1e-5
                               ? 0
                               : a[3] * std::sin(2 * std::atan(fz / a[4])) * (1 - a[5] * ag);
        const double B = guard ? kGuardB : BCD / (C * D);
        const double E = a[6] * fz + a[7];
        const double sh = a[8] * g + a[9] * fz + a[10];
        const double sv = ((a[11] * fz + a[12]) * g + a[13]) * fz + a[14];
        fy = float(Magic(B, C, D, E, slipAngle + sh) + sv);
        latStiffness = float(BCD);
        latShift = float(sv);
    }
    // Aligning moment, from c.
    {
        const double C = c[0];
        const double D = c[1] * fz * fz + c[2] * fz;
        const double E = (c[7] * fz * fz + c[8] * fz + c[9]) * (1 - c[10] * ag);
        const double B = (std::fabs(C) < 1e-5 || std::fabs(D) < 1e-5)
                             ? kGuardB
                             : (c[3] * fz * fz + c[4] * fz) * (1 - c[6] * ag) *
                                   std::exp(-c[5] * fz) / (C * D);
        const double sh = c[11] * g + c[12] * fz + c[13];
        const double sv = (c[14] * fz * fz + c[15] * fz) * g + c[16] * fz + c[17];
        mz = float(Magic(B, C, D, E, slipAngle + sh) + sv);
    }
}
