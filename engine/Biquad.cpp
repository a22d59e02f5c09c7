#include "engine/Biquad.h"

#include <cmath>

namespace evenset
{
namespace
{
// A section whose corner lies at or above the Nyquist frequency can't be built (its
// prewarped frequency passes the tangent's pole): it is left out, passing the signal.
bool cornerBelowNyquist (double cornerTimesPi, double sampleRate)
{
    return cornerTimesPi / sampleRate < 0.5 * 3.141592653589793;
}

void passThrough (Biquad& section)
{
    section.b0 = 1.0;
    section.b1 = section.b2 = section.a1 = section.a2 = 0.0;
}
} // namespace

void designKWeighting (double sampleRate, Biquad& shelf, Biquad& highPass)
{
    if (! cornerBelowNyquist (5284.078578647628, sampleRate))
    {
        passThrough (shelf);
    }
    else
    {
        const double K = std::tan (5284.078578647628 / sampleRate);
        const double Vh = std::pow (10.0, 0.19999219269866736);
        const double Vb = std::pow (Vh, 0.4996667741545416);
        const double Q = 0.7071752369554196;
        const double a0 = 1.0 + K / Q + K * K;
        shelf.b0 = (Vh + Vb * K / Q + K * K) / a0;
        shelf.b1 = 2.0 * (K * K - Vh) / a0;
        shelf.b2 = (Vh - Vb * K / Q + K * K) / a0;
        shelf.a1 = 2.0 * (K * K - 1.0) / a0;
        shelf.a2 = (1.0 - K / Q + K * K) / a0;
    }

    if (! cornerBelowNyquist (119.8061151453059, sampleRate))
    {
        passThrough (highPass);
    }
    else
    {
        const double K = std::tan (119.8061151453059 / sampleRate);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (K * K - 1.0) / a0;
        highPass.a2 = (1.0 - K / Q + K * K) / a0;
    }
}
} // namespace evenset
