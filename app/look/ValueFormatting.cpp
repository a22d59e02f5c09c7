/*
 * Turns times and levels into display text. Times pass through clampedSeconds and are split into
 * fields; levels are printed as a magnitude by numberText, with the sign added by hand.
 */
#include "app/look/ValueFormatting.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

namespace evenset
{
namespace
{
const juce::String minusSign = juce::String::charToString ((juce::juce_wchar) 0x2212);

// The time in seconds as formatted: negative values and NaN count as zero, and times
// beyond the whole seconds an int holds stop there.
double clampedSeconds (double seconds)
{
    constexpr auto largest = (double) std::numeric_limits<int>::max();

    // Written as "not greater than zero" so that NaN, which fails every comparison, also returns
    // zero.
    if (! (seconds > 0.0))
        return 0.0;

    return seconds < largest ? seconds : largest;
}

juce::String twoDigits (int value)
{
    return juce::String (value).paddedLeft ('0', 2);
}

juce::String numberText (double value, int decimals)
{
    std::ostringstream out;
    // The classic locale keeps "." as the decimal point whatever the user's locale is.
    out.imbue (std::locale::classic());

    if (decimals > 0)
        out << std::fixed << std::setprecision (decimals);

    out << value;
    return juce::String (out.str());
}
} // namespace

juce::String formatTime (double seconds, bool forceHours)
{
    const auto t = (int) std::floor (clampedSeconds (seconds));
    const auto hours = t / 3600;
    // 3725 s gives 1 hour, 2 minutes and 5 seconds, shown as "1:02:05". Without hours, t / 60
    // below counts all minutes, so 125 s shows as "2:05".
    const auto minutes = (t / 60) % 60;
    const auto secs = t % 60;

    if (forceHours || hours > 0)
        return juce::String (hours) + ":" + twoDigits (minutes) + ":" + twoDigits (secs);

    return juce::String (t / 60) + ":" + twoDigits (secs);
}

juce::String formatTimeTenths (double seconds, bool forceHours)
{
    // Takes the fraction of the same clamped value: 12.97 s gives 0.97 * 10 = 9.7, truncated to 9,
    // which shows as "0:12.9".
    const auto tenths = (int) (std::fmod (clampedSeconds (seconds), 1.0) * 10.0);
    return formatTime (seconds, forceHours) + "." + juce::String (tenths);
}

juce::String formatDb (float value, int decimals)
{
    // The magnitude is printed and U+2212 is put before it, so the stream's ASCII minus never
    // appears.
    if (value < 0.0f)
        return minusSign + numberText (-(double) value, decimals);

    // A negative zero prints without its sign.
    return numberText (value == 0.0f ? 0.0 : (double) value, decimals);
}

juce::String formatSignedDb (float value, int decimals)
{
    const auto body = numberText (std::abs ((double) value), decimals);

    // Checks the printed text, so -0.04 with one decimal prints "0.0" and gets no sign.
    if (body.getDoubleValue() == 0.0)
        return body;

    return (value > 0.0f ? juce::String ("+") : minusSign) + body;
}
} // namespace evenset
