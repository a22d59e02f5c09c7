#include "app/look/Logo.h"

#include "app/look/Skin.h"

#include "EvensetBinaryData.h"

#include <algorithm>

namespace evenset
{
juce::Image makeDarkSkinLogo (const juce::Image& logo)
{
    // convertedToFormat hands back the same shared pixels when the logo already is
    // ARGB, so the copy is made explicitly: recolouring must not reach the light logo.
    auto dark = logo.convertedToFormat (juce::Image::ARGB).createCopy();

    if (! dark.isValid())
        return dark;

    juce::Image::BitmapData pixels (dark, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            const auto alpha = c.getAlpha();
            const auto hi = std::max ({ c.getRed(), c.getGreen(), c.getBlue() });
            const auto lo = std::min ({ c.getRed(), c.getGreen(), c.getBlue() });

            if (alpha > 0 && hi - lo < 30 && hi < 110)
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) 0xf2, (juce::uint8) 0xee,
                                                           (juce::uint8) 0xe6, alpha));
        }
    }

    return dark;
}

juce::Image getLogoImage()
{
    static const juce::Image logo = juce::ImageCache::getFromMemory (EvensetBinaryData::logo_png,
                                                                     EvensetBinaryData::logo_pngSize);
    static const juce::Image darkLogo = makeDarkSkinLogo (logo);

    return getSkin() == darkSkin ? darkLogo : logo;
}
} // namespace evenset
