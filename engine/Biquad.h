#pragma once

namespace evenset
{
// One second-order filter section in transposed direct form II, in double precision.
// The default section passes the signal unchanged.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    // One filter step; updates the state.
    double process (double x)
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// Writes the coefficients of the two K-weighting sections (high shelf, then high-pass)
// for a sample rate; their states are left alone. A section whose corner lies at or
// above the Nyquist frequency (the shelf, below about 3.4 kHz) passes the signal.
void designKWeighting (double sampleRate, Biquad& shelf, Biquad& highPass);
} // namespace evenset
