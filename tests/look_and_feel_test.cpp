/*
 * Checks EvensetLookAndFeel against the global skin chosen with evenset::setSkin. The tests cover
 * the colour ids it sets and re-sets through applySkinColours, WCAG contrast between foreground
 * and background ids, rendered pixels of framework widgets, its fonts, button backgrounds with
 * their shadow, and the rotary knob. The skin is process-wide state, so each test sets it before
 * building or reapplying the look-and-feel; a look-and-feel keeps its colours until
 * applySkinColours is called. The painting helpers draw through the look-and-feel into images and
 * probe pixels at positions worked out from the drawing geometry.
 */
#include "app/look/EvensetLookAndFeel.h"
#include "app/look/Skin.h"
#include "support/ComponentRendering.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace palette = evenset::palette;
using evenset::testing::colourDistance;

// Pairs a raw colour id with the palette role the look-and-feel must give it in every skin.
struct ColourId
{
    int id;
    const juce::Colour* role; // null: the text drawn on the accent
};

// 25 ids checked in each skin; a null role stands for the colour drawn on the accent, which
// differs per skin and is chosen in the loop below.
const ColourId colourIds[] = {
    { 0x1005700, &palette::background }, { 0x1000700, &palette::card },     { 0x1000600, &palette::text },
    { 0x1000601, &palette::textDim },    { 0x1000900, &palette::accent },   { 0x1000800, nullptr },
    { 0x1000100, &palette::card },       { 0x1000101, &palette::accent },   { 0x1000102, &palette::text },
    { 0x1000103, nullptr },              { 0x1001311, &palette::accent },   { 0x1001800, &palette::card },
    { 0x1001810, &palette::text },       { 0x1001820, &palette::border },   { 0x1000b00, &palette::panel },
    { 0x1000a00, &palette::text },       { 0x1000c00, &palette::border },   { 0x1002800, &palette::panel },
    { 0x1000281, &palette::text },       { 0x1006501, &palette::text },     { 0x1006502, &palette::accent },
    { 0x1000400, &palette::border },     { 0x1001b00, &palette::card },     { 0x1001c00, &palette::text },
    { 0x1001c10, &palette::border },
};

TEST (LookAndFeel, ColourIdsFollowTheSkinWhenReapplied)
{
    // Pins the table's size, and two raw ids to the framework's named constants, so a mismatch
    // between the table and the framework's ids fails here rather than as a wrong colour later.
    ASSERT_EQ (std::size (colourIds), 25u);
    ASSERT_EQ ((int) juce::PopupMenu::highlightedTextColourId, 0x1000800);
    ASSERT_EQ ((int) juce::TooltipWindow::outlineColourId, 0x1001c10);

    // The look-and-feel is built under skin 2, so the loop's first pass (skin 2) checks the
    // constructor's colours without a reapply.
    evenset::setSkin (2);
    EvensetLookAndFeel lnf;

    for (int skin : { 2, 1, 0 })
    {
        evenset::setSkin (skin);

        // Skins 1 and 0 come after a change, so the old colours must still show until
        // applySkinColours runs; this proves the ids are not read live from the palette.
        if (skin != 2)
        {
            // Until reapplied the ids keep the previous skin.
            EXPECT_NE (lnf.findColour (juce::ResizableWindow::backgroundColourId), palette::background);
            lnf.applySkinColours();
        }

        // Skin 1 has its own colour for text on the accent; skins 0 and 2 use opaque black.
        const auto onAccent = skin == 1 ? juce::Colour (0xff24180c) : juce::Colour (0xff000000);

        for (const auto& c : colourIds)
        {
            auto want = c.role != nullptr ? *c.role : onAccent;

            // This one id is expected at alpha 217 of 255, about 85 % opacity, rather than the
            // opaque accent.
            if (c.id == 0x1000900)
                want = want.withAlpha ((juce::uint8) 217);

            // Comparing ARGB values makes alpha count, so a right hue at the wrong opacity fails.
            EXPECT_EQ (lnf.findColour (c.id).getARGB(), want.getARGB())
                << "id 0x" << juce::String::toHexString (c.id) << " skin " << skin;
        }
    }

    // Ids outside the table come from the skin too, none from the framework's dark
    // default scheme.
    juce::LookAndFeel_V4 plain;

    // Ids not in the table are checked after each reapply too, in ascending skin order this time.
    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        lnf.applySkinColours();

        const std::pair<int, juce::Colour> derived[] = {
            { juce::ListBox::textColourId, palette::text },        { juce::ListBox::outlineColourId, palette::border },
            { juce::ComboBox::arrowColourId, palette::text },      { juce::ComboBox::buttonColourId, palette::border },
            { juce::ToggleButton::tickDisabledColourId, palette::textDim },
            { juce::TextEditor::textColourId, palette::text },     { juce::TextEditor::backgroundColourId, palette::panel },
            { juce::Label::textWhenEditingColourId, palette::text }, { juce::Slider::thumbColourId, palette::accent },
            { juce::GroupComponent::textColourId, palette::text }, { juce::DocumentWindow::textColourId, palette::text },
        };

        for (const auto& [id, want] : derived)
            EXPECT_EQ (lnf.findColour (id).getARGB(), want.getARGB()) << "id 0x" << juce::String::toHexString (id) << " skin " << skin;
    }

    // Against a plain LookAndFeel_V4, this shows the list text colour is not the framework's
    // default.
    EXPECT_NE (lnf.findColour (juce::ListBox::textColourId), plain.findColour (juce::ListBox::textColourId));
}

// WCAG contrast ratio between two opaque colours: 1 (none) to 21 (black on white).
double contrast (juce::Colour a, juce::Colour b)
{
    // Relative luminance: each channel is linearised from sRGB, then weighted 0.2126, 0.7152 and
    // 0.0722 for red, green and blue. Alpha is ignored, so callers must pass composited, opaque
    // colours.
    const auto luminance = [] (juce::Colour c)
    {
        const auto channel = [] (juce::uint8 v)
        {
            const auto x = v / 255.0;
            // Low values fall on the linear segment; others use the power curve. For example, 255
            // gives x = 1 and (1.055 / 1.055)^2.4 = 1.
            return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    // Max and min make the ratio symmetric. White on black: (1 + 0.05) / (0 + 0.05) = 21; equal
    // colours give 1.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

TEST (LookAndFeel, TheFrameworksWidgetsAreLegibleInEverySkin)
{
    // What a foreground id is drawn on: another id, or the card that dialogs and popup
    // windows use as their background.
    constexpr int onCard = -1;

    // One foreground id, the id or card it is drawn on, and the lowest ratio it must reach: 4.5
    // for text, lower for arrows, ticks, headers and the scrollbar thumb.
    struct Pair
    {
        int foreground, background;
        double minimum;
    };

    const Pair pairs[] = {
        { juce::ListBox::textColourId, juce::ListBox::backgroundColourId, 4.5 },
        { juce::ComboBox::textColourId, juce::ComboBox::backgroundColourId, 4.5 },
        { juce::ComboBox::arrowColourId, juce::ComboBox::backgroundColourId, 3.0 },
        { juce::Label::textColourId, onCard, 4.5 },
        { juce::ToggleButton::textColourId, onCard, 4.5 },
        { juce::ToggleButton::tickColourId, onCard, 2.0 },
        { juce::ToggleButton::tickDisabledColourId, onCard, 2.0 },
        { juce::TextEditor::textColourId, juce::TextEditor::backgroundColourId, 4.5 },
        { juce::TextButton::textColourOffId, juce::TextButton::buttonColourId, 4.5 },
        { juce::TextButton::textColourOnId, juce::TextButton::buttonOnColourId, 4.5 },
        { juce::PopupMenu::textColourId, juce::PopupMenu::backgroundColourId, 4.5 },
        { juce::PopupMenu::headerTextColourId, juce::PopupMenu::backgroundColourId, 2.5 },
        { juce::PopupMenu::highlightedTextColourId, juce::PopupMenu::highlightedBackgroundColourId, 4.5 },
        { juce::AlertWindow::textColourId, juce::AlertWindow::backgroundColourId, 4.5 },
        { juce::TooltipWindow::textColourId, juce::TooltipWindow::backgroundColourId, 4.5 },
        { juce::ScrollBar::thumbColourId, juce::ListBox::backgroundColourId, 1.1 },
        { juce::GroupComponent::textColourId, onCard, 4.5 },
        { juce::HyperlinkButton::textColourId, onCard, 3.0 },
    };

    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        // Built after setSkin, so the constructor's colours are the ones checked and no reapply is
        // needed.
        EvensetLookAndFeel lnf;

        for (const auto& p : pairs)
        {
            // Translucent colours are seen over what lies beneath them.
            const auto ground = p.background == onCard ? palette::card
                                                       : palette::card.overlaidWith (lnf.findColour (p.background));
            // The foreground is then composited over that ground, in the same way it appears on
            // screen.
            const auto ink = ground.overlaidWith (lnf.findColour (p.foreground));
            EXPECT_GE (contrast (ink, ground), p.minimum)
                << "0x" << juce::String::toHexString (p.foreground) << " on 0x" << juce::String::toHexString (p.background)
                << " skin " << skin;
        }
    }
}

TEST (LookAndFeel, ComboArrowAndDisabledTickShowOnTheLightSkin)
{
    evenset::setSkin (0);
    EvensetLookAndFeel lnf;
    juce::Component parent;
    parent.setLookAndFeel (&lnf);
    parent.setBounds (0, 0, 300, 80);

    juce::ComboBox box;
    box.addItem ("Default device", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setBounds (0, 0, 200, 26);

    juce::ToggleButton toggle ("Output 1 + 2");
    toggle.setToggleState (true, juce::dontSendNotification);
    toggle.setEnabled (false);
    toggle.setBounds (0, 40, 200, 24);

    parent.addAndMakeVisible (box);
    parent.addAndMakeVisible (toggle);
    // Renders the parent and its children over the card colour, as in a dialog.
    const auto image = evenset::testing::renderComponent (parent, palette::card);

    // The arrow sits at the right of the box; the tick box at the left of the toggle.
    const auto arrow = juce::Rectangle<int> (170, 0, 30, 26);
    const auto tick = juce::Rectangle<int> (0, 40, 24, 24);
    // Tolerance 60 and a count of more than 4 (arrow) or 8 (tick) pixels, so antialiased strokes
    // still pass.
    EXPECT_GT (evenset::testing::countPixelsNear (image, arrow, palette::text, 60), 4);
    EXPECT_GT (evenset::testing::countPixelsNear (image, tick, palette::textDim, 60), 8);

    // No text is drawn in the framework's default white anywhere.
    EXPECT_EQ (evenset::testing::countPixelsNear (image, image.getBounds(), juce::Colours::white, 3), 0);
    // Detaches the look-and-feel so no component still refers to it when the locals are destroyed.
    parent.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, FontsComeFromTheAppTypefaceAtTheirHeights)
{
    evenset::setSkin (0);
    EvensetLookAndFeel lnf;
    juce::TextButton button;
    juce::ComboBox box;
    juce::Label label;
    label.setFont (juce::Font (21.5f));

    struct Case
    {
        juce::Font font;
        float height;
    };

    // Text button fonts follow min(0.42 × height, 13): 20 gives 8.4, 30 gives 12.6, and 31 gives
    // 13.02, which is capped to 13. A label keeps its own 21.5.
    const Case cases[] = {
        { lnf.getTextButtonFont (button, 30), 12.6f }, { lnf.getTextButtonFont (button, 31), 13.0f },
        { lnf.getTextButtonFont (button, 80), 13.0f }, { lnf.getTextButtonFont (button, 20), 8.4f },
        { lnf.getAlertWindowTitleFont(), 17.0f },      { lnf.getAlertWindowMessageFont(), 14.0f },
        { lnf.getPopupMenuFont(), 14.0f },             { lnf.getComboBoxFont (box), 13.0f },
        { lnf.getLabelFont (label), 21.5f },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (c.font.getHeight(), c.height, 1.0e-4f);
        // Every font returned must also carry the app typeface, not only the right height.
        EXPECT_EQ (c.font.getTypefacePtr()->getName(), "Inter");
    }

    // Any plain font drawn through the look-and-feel gets the app typeface.
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (12.0f))->getName(), "Inter");
}

// Paints a button's background through the look-and-feel into an image with a
// 10 px margin, so the drop shadow below the button can be seen.
juce::Image paintButtonBackground (EvensetLookAndFeel& lnf, juce::TextButton& button, bool highlighted, bool down,
                                   juce::Colour ground = palette::background)
{
    // The image is 20 px larger in each direction, for a 10 px margin on every side.
    juce::Image image (juce::Image::ARGB, button.getWidth() + 20, button.getHeight() + 20, true);
    juce::Graphics g (image);
    g.fillAll (ground);
    // With the origin moved, the button draws at its own (0, 0) inside the margin.
    g.setOrigin (10, 10);
    // The base colour passed is the button's own buttonColourId; the state flags are the case's,
    // not the button's.
    lnf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), highlighted, down);
    return image;
}

TEST (LookAndFeel, ButtonBackgroundShowsItsStateAndThrowsAShadowOnlyWhenRaised)
{
    evenset::setSkin (0);
    EvensetLookAndFeel lnf;
    juce::Component parent;
    juce::TextButton button ("X");
    parent.setLookAndFeel (&lnf);
    parent.addAndMakeVisible (button);
    parent.setBounds (0, 0, 200, 60);
    button.setBounds (0, 0, 120, 26);

    // The centre of the 120 × 26 button in image coordinates is (70, 23); y = 37 lies just below
    // the bottom edge, where the shadow falls.
    const auto middle = juce::Point<int> (10 + 60, 10 + 13);
    const auto belowMiddle = juce::Point<int> (10 + 60, 10 + 27);

    struct Case
    {
        const char* what;
        bool toggled, enabled, highlighted, down;
        juce::Colour body;
        bool shadow;
    };

    const auto card = palette::card;
    // Down is brighter than highlighted, and neither down nor toggled throws a shadow. Disabled
    // with highlighted set still expects the plain card, so hover is ignored when disabled.
    const Case cases[] = {
        { "normal", false, true, false, false, card, true },
        { "highlighted", false, true, true, false, card.brighter (0.07f), true },
        { "down", false, true, true, true, card.brighter (0.15f), false },
        { "toggled", true, true, false, false, palette::accent, false },
        { "disabled", false, false, true, false, card, true },
    };

    for (const auto& c : cases)
    {
        button.setToggleState (c.toggled, juce::dontSendNotification);
        // Disabling the parent disables the button too, since a component counts as enabled only
        // when its parents are.
        parent.setEnabled (c.enabled);
        const auto image = paintButtonBackground (lnf, button, c.highlighted, c.down);

        // The body gradient runs from 0.06 brighter to 0.08 darker than the base. A
        // disabled body is half transparent over its own shadow: on a clear ground
        // its alpha lies between one half and opaque.
        if (c.enabled)
        {
            // The expected colour at mid-height is halfway between the gradient's top (0.06
            // brighter) and bottom (0.08 darker) colours.
            const auto expectedMiddle = c.body.brighter (0.06f).interpolatedWith (c.body.darker (0.08f), 0.5f);
            EXPECT_LE (colourDistance (image.getPixelAt (middle.x, middle.y), expectedMiddle), 3) << c.what;
        }
        else
        {
            // Repainted over a transparent ground so the body's own alpha can be read; it must lie
            // between 126 and 229.
            const auto clear = paintButtonBackground (lnf, button, c.highlighted, c.down, juce::Colours::transparentBlack);
            const auto alpha = (int) clear.getPixelAt (middle.x, middle.y).getAlpha();
            EXPECT_GE (alpha, 126);
            EXPECT_LT (alpha, 230);
        }

        const auto below = image.getPixelAt (belowMiddle.x, belowMiddle.y);
        if (c.shadow)
        {
            // Brightness must fall by more than 0.01 below the background, so grain or rounding
            // alone cannot pass.
            EXPECT_LT (below.getBrightness(), palette::background.getBrightness() - 0.01f) << c.what;
        }
        else
        {
            // Without a shadow, the pixel must be the background exactly.
            EXPECT_EQ (below, palette::background) << c.what;
        }
    }

    // Restores an enabled, untoggled button for the checks that follow.
    parent.setEnabled (true);
    button.setToggleState (false, juce::dontSendNotification);

    // The top highlight runs between the corners one pixel below the top edge.
    const auto plain = paintButtonBackground (lnf, button, false, false);
    // The highlight is compared as if it were opaque, within a distance of 40, since it is blended
    // over the body.
    EXPECT_LE (colourDistance (plain.getPixelAt (10 + 60, 10 + 1), palette::highlight.withAlpha (1.0f)), 40);

    // A button 1 px wide has no room for a highlight or a body and must not crash.
    button.setBounds (0, 0, 1, 26);
    // The image is 1 + 20 px wide; reaching this point without a crash is the check.
    const auto thin = paintButtonBackground (lnf, button, false, false);
    EXPECT_EQ (thin.getWidth(), 21);
    parent.setLookAndFeel (nullptr);
}

// The knob drawn by the look-and-feel on a slider of the given size and value.
struct KnobPicture
{
    juce::Image image;
    float cx, cy, bodyRadius, angle;
};

// The sweep runs from 1.25π to 2.75π, 270 degrees clockwise from twelve o'clock, as the knob test
// expects.
KnobPicture paintKnob (EvensetLookAndFeel& lnf, juce::Slider& slider, int size, float position)
{
    const auto start = juce::MathConstants<float>::pi * 1.25f;
    const auto end = juce::MathConstants<float>::pi * 2.75f;
    KnobPicture picture { juce::Image (juce::Image::ARGB, size, size, true), 0, 0, 0, 0 };
    juce::Graphics g (picture.image);
    g.fillAll (palette::background);
    lnf.drawRotarySlider (g, 0, 0, size, size, position, start, end, slider);

    // The geometry leaves a 4 px margin on each side. At size 80: inner 72, centre (40, 40), body
    // radius 36 − 3 − 7 = 26.
    const auto inner = (float) size - 8.0f;
    picture.cx = 4.0f + inner / 2.0f;
    picture.cy = picture.cx;
    picture.bodyRadius = inner / 2.0f - 3.0f - 7.0f;
    // The angle is linear in position; for example, 0.3 gives 1.25π + 0.3 × 1.5π = 1.7π.
    picture.angle = start + position * (end - start);
    return picture;
}

// The pixel halfway along the pointer, or on the opposite side of the body.
juce::Colour pointerPixel (const KnobPicture& p, bool opposite)
{
    // At size 80 the distance is 0.75 × 26 − 3 = 16.5 px; opposite negates it to probe the far
    // side of the body.
    const auto distance = (opposite ? -1.0f : 1.0f) * (p.bodyRadius * 0.75f - 3.0f);
    // The angle is measured clockwise from twelve o'clock, so x uses sin and y subtracts cos.
    return p.image.getPixelAt (juce::roundToInt (p.cx + std::sin (p.angle) * distance),
                               juce::roundToInt (p.cy - std::cos (p.angle) * distance));
}

// The pixel on the arc at the given fraction of the sweep.
juce::Colour arcPixel (const KnobPicture& p, float fraction)
{
    // The arc lies 7 px outside the body: radius 33 at size 80.
    const auto radius = p.bodyRadius + 7.0f;
    // A fraction of the sweep maps to the same angles as paintKnob: 0 is 1.25π and 1 is 2.75π.
    const auto a = juce::MathConstants<float>::pi * (1.25f + 1.5f * fraction);
    return p.image.getPixelAt (juce::roundToInt (p.cx + std::sin (a) * radius), juce::roundToInt (p.cy - std::cos (a) * radius));
}

TEST (LookAndFeel, RotaryKnobShowsItsValueOnTheArcAndWithThePointer)
{
    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        EvensetLookAndFeel lnf;
        juce::Component parent;
        juce::Slider slider;
        parent.setLookAndFeel (&lnf);
        parent.addAndMakeVisible (slider);

        for (float position : { 0.0f, 0.3f, 1.0f })
        {
            const auto p = paintKnob (lnf, slider, 80, position);
            EXPECT_LE (colourDistance (pointerPixel (p, false), palette::knobPointer), 8) << skin << " " << position;
            // The far side of the body must differ by more than 30, so a pointer painted all round
            // would not pass.
            EXPECT_GT (colourDistance (pointerPixel (p, true), palette::knobPointer), 30) << skin << " " << position;

            // The arc up to the value is accent, beyond it the track colour.
            if (position > 0.0f)
            {
                // Half of the value lies inside the filled part of the arc.
                EXPECT_LE (colourDistance (arcPixel (p, position * 0.5f), palette::accent), 8) << skin << " " << position;
            }

            if (position < 1.0f)
            {
                // Halfway between the value and the end lies in the unfilled track.
                EXPECT_LE (colourDistance (arcPixel (p, (1.0f + position) * 0.5f), palette::knobTrack), 8)
                    << skin << " " << position;
            }
        }

        // At its minimum the value arc is empty: no accent anywhere.
        const auto atMinimum = paintKnob (lnf, slider, 80, 0.0f);
        // No accent anywhere, even within tolerance 12, at position 0.
        EXPECT_EQ (evenset::testing::countPixelsNear (atMinimum.image, atMinimum.image.getBounds(), palette::accent, 12), 0)
            << skin;

        // Disabled: the arc fades to 0.35 of its alpha and the pointer turns textDim.
        parent.setEnabled (false);
        const auto disabled = paintKnob (lnf, slider, 80, 1.0f);
        // Expected disabled arc: the track over the background, then the accent at 0.35 of its
        // alpha over that.
        const auto faded = palette::background.overlaidWith (palette::knobTrack)
                               .overlaidWith (palette::accent.withMultipliedAlpha (0.35f));
        EXPECT_LE (colourDistance (arcPixel (disabled, 0.5f), faded), 8) << skin;
        EXPECT_LE (colourDistance (pointerPixel (disabled, false), palette::textDim), 8) << skin;
        parent.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeel, TinyKnobsDrawWithoutABodyOrNothing)
{
    evenset::setSkin (1);
    EvensetLookAndFeel lnf;
    juce::Slider slider;

    for (int size : { 0, 5, 13, 14, 20, 27, 28 })
    {
        // The image is at least 1 × 1, because size 0 cannot make an image; drawing still receives
        // the real size.
        juce::Image image (juce::Image::ARGB, std::max (size, 1), std::max (size, 1), true);
        juce::Graphics g (image);
        lnf.drawRotarySlider (g, 0, 0, size, size, 0.5f, juce::MathConstants<float>::pi * 1.25f,
                              juce::MathConstants<float>::pi * 2.75f, slider);
        // Painted means any pixel that is not exactly the cleared transparent black.
        const auto painted = image.getWidth() * image.getHeight()
                           - evenset::testing::countPixelsNear (image, image.getBounds(), juce::Colours::transparentBlack, 0);
        // Sizes up to 14 must leave the image untouched. Larger sizes draw, though up to 28 the
        // body radius inner / 2 − 10 is not positive: size 28 gives (28 − 8) / 2 − 10 = 0.
        EXPECT_EQ (painted > 0, size > 14) << size;
    }
}
} // namespace
