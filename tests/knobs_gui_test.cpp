/*
 * Tests for the Knob, MiniKnob and PlayButton views. They check each view's layout, how its slider
 * maps values to rotation and how mouse gestures change it, and how the knob refuses non-numbers
 * while keeping out-of-range values it is handed. Most checks paint a component into an image with
 * renderComponent and compare pixels against palette colours, and mouse gestures are built with
 * mouseEventAt. setSkin and setLanguage change process-wide state, so each painting test picks its
 * skin first, and the language test switches back to language 0.
 */
#include "app/look/EvensetLookAndFeel.h"
#include "app/look/Skin.h"
#include "app/look/ValueFormatting.h"
#include "app/views/Knob.h"
#include "app/views/MiniKnob.h"
#include "app/views/PlayButton.h"
#include "engine/TextLookup.h"
#include "support/ComponentRendering.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

namespace
{
namespace palette = evenset::palette;
using evenset::testing::colourDistance;
using evenset::testing::mouseEventAt;

// Value-text callback for most knobs below: one decimal from formatDb followed by " LUFS".
juce::String dbText (double v)
{
    return evenset::formatDb ((float) v, 1) + " LUFS";
}

TEST (Knob, LayoutGivesLabelKnobAndValueRows)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> slider;
    };

    // The knob keeps a 16 px label row on top and an 18 px value row below. For 100x80 that leaves
    // 80 − 16 − 18 = 46 px, so the slider is a 46 px square centred at x = (100 − 46) / 2 = 27.
    // When the width is the smaller side (60x100, 20x200), the slider spans the full width and all
    // of the remaining height. When nothing remains, it shrinks to an empty rectangle centred
    // across the width.
    const Case cases[] = {
        { 60, 100, { 0, 16, 60, 66 } }, { 100, 80, { 27, 16, 46, 46 } }, { 40, 12, { 20, 12, 0, 0 } },
        { 50, 30, { 25, 16, 0, 0 } },   { 20, 200, { 0, 16, 20, 166 } },
    };

    Knob knob ("TARGET", -24.0, -6.0, 0.1, -14.0, dbText);

    for (const auto& c : cases)
    {
        knob.setSize (c.w, c.h);
        EXPECT_EQ (knob.slider.getBounds(), c.slider) << c.w << "x" << c.h;
    }

    // The mini knob's slider is a square as tall as the component, at its left edge; a component
    // narrower than that gives the slider the full width instead.
    MiniKnob mini ("IN", 0.0, 60.0, 1.0, 0.0, dbText);
    mini.setSize (120, 30);
    EXPECT_EQ (mini.slider.getBounds(), juce::Rectangle<int> (0, 0, 30, 30));
    mini.setSize (20, 30);
    EXPECT_EQ (mini.slider.getBounds(), juce::Rectangle<int> (0, 0, 20, 30));
}

TEST (Knob, SlidersMapValuesOverAFullSweepWithTheMiniKnobSkewed)
{
    Knob knob ("RANGE", 1.0, 12.0, 0.5, 6.0, dbText);
    MiniKnob mini ("OUT", 0.0, 60.0, 1.0, 0.0, dbText);

    for (auto* slider : { &knob.slider, &mini.slider })
    {
        EXPECT_EQ (slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_FALSE (slider->getWantsKeyboardFocus());
        EXPECT_TRUE (slider->isVisible());
        const auto rotary = slider->getRotaryParameters();
        // The sweep runs from 1.25π to 2.75π, i.e. 1.5π of rotation, and stopAtEnd keeps a drag
        // from wrapping past either end.
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.25f);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.75f);
        EXPECT_TRUE (rotary.stopAtEnd);
    }

    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 6.0);
    // The big knob maps linearly: (6 − 1) / (12 − 1) = 5/11 of its travel.
    EXPECT_NEAR (knob.slider.valueToProportionOfLength (6.0), 5.0 / 11.0, 1.0e-12);
    // 220 px of drag covers the whole range, which the drag test below relies on.
    EXPECT_EQ (knob.slider.getMouseDragSensitivity(), 220);
    EXPECT_EQ (knob.slider.getInterval(), 0.5);

    // The fade knob puts 15 s at the middle of its travel.
    EXPECT_DOUBLE_EQ (mini.slider.getValue(), 0.0);
    // With a linear map, 15 of 60 would sit at 0.25; the skew moves it to 0.5 while 1.0 still
    // reaches 60.
    EXPECT_NEAR (mini.slider.valueToProportionOfLength (15.0), 0.5, 1.0e-9);
    EXPECT_NEAR (mini.slider.proportionOfLengthToValue (1.0), 60.0, 1.0e-9);
    EXPECT_LT (mini.slider.valueToProportionOfLength (30.0), 0.75);
    EXPECT_EQ (mini.slider.getMouseDragSensitivity(), 200);

    // Values snap to the interval.
    knob.slider.setValue (7.3, juce::dontSendNotification);
    // 7.3 lies between the steps 7.0 and 7.5 of the 0.5 interval and rounds to the nearer one.
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 7.5);
}

TEST (Knob, ChangesByHandCallOnChangeAndReturnToTheDefault)
{
    Knob knob ("TARGET", -24.0, -6.0, 0.1, -14.0, dbText);
    knob.setSize (80, 100);
    int calls = 0;
    double seen = 0.0;
    knob.onChange = [&] { ++calls; seen = knob.slider.getValue(); };

    // A programmatic set without notification must not reach onChange, so calls is still 0.
    knob.slider.setValue (-20.0, juce::dontSendNotification);
    EXPECT_EQ (calls, 0);

    // Dragging up by 110 px of the 220 px sweep raises by half the range, 9 LU.
    auto& s = knob.slider;
    const juce::Point<float> down (30.0f, 30.0f);
    s.mouseDown (mouseEventAt (s, down, juce::ModifierKeys::leftButtonModifier, 1, down));
    // Moving from y = 30 to y = −80 is the 110 px upward drag: −20 plus half of the 18 LU range
    // gives −11.
    s.mouseDrag (mouseEventAt (s, { 30.0f, -80.0f }, juce::ModifierKeys::leftButtonModifier, 1, down));
    s.mouseUp (mouseEventAt (s, { 30.0f, -80.0f }, {}, 1, down));
    EXPECT_NEAR (s.getValue(), -11.0, 1.0e-9);
    // The drag may notify more than once, so only a lower bound is checked; seen must hold the
    // final value.
    EXPECT_GE (calls, 1);
    EXPECT_NEAR (seen, -11.0, 1.0e-9);

    calls = 0;
    // A double-click resets to the default −14 given at construction and calls onChange exactly
    // once.
    s.mouseDoubleClick (mouseEventAt (s, down, juce::ModifierKeys::leftButtonModifier, 2, down));
    EXPECT_DOUBLE_EQ (s.getValue(), -14.0);
    EXPECT_EQ (calls, 1);
    EXPECT_DOUBLE_EQ (seen, -14.0);

    // An Alt-click does the same.
    s.setValue (-8.0, juce::dontSendNotification);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    s.mouseDown (mouseEventAt (s, down, alt, 1, down));
    // The release carries only the Alt flag; the reset still comes with one more onChange.
    s.mouseUp (mouseEventAt (s, down, juce::ModifierKeys::altModifier, 1, down));
    EXPECT_DOUBLE_EQ (s.getValue(), -14.0);
    EXPECT_EQ (calls, 2);

    // The mini knob returns to its own default.
    MiniKnob mini ("IN", 0.0, 60.0, 1.0, 0.0, dbText);
    mini.setSize (120, 30);
    mini.slider.setValue (42.0, juce::dontSendNotification);
    int miniCalls = 0;
    mini.onChange = [&] { ++miniCalls; };
    mini.slider.mouseDoubleClick (mouseEventAt (mini.slider, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, 2, { 5.0f, 5.0f }));
    EXPECT_DOUBLE_EQ (mini.slider.getValue(), 0.0);
    EXPECT_EQ (miniCalls, 1);
}

// Counts the changes of a slider's value: those its value object reports, and those
// it tells its listeners of.
struct ValueChanges : public juce::Value::Listener, public juce::Slider::Listener
{
    // The copied juce::Value shares the slider's value source, so its listener sees every change
    // to that source.
    explicit ValueChanges (juce::Slider& s) : slider (s), value (s.getValueObject())
    {
        value.addListener (this);
        slider.addListener (this);
    }
    // Both listeners are removed here because each instance lives for only one loop iteration
    // while the slider outlives it.
    ~ValueChanges() override
    {
        value.removeListener (this);
        slider.removeListener (this);
    }
    // JUCE delivers Value listener callbacks asynchronously, so updates only grow while messages
    // are pumped.
    void valueChanged (juce::Value&) override { ++updates; }
    void sliderValueChanged (juce::Slider*) override { ++notified; }

    juce::Slider& slider;
    juce::Value value;
    int updates = 0, notified = 0;
};

// Runs the message loop until a message posted now has been delivered.
bool deliverPendingMessages()
{
    // The flag is shared with the posted lambda, so it stays alive even if the pump gives up and
    // the message is delivered after this function returns.
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    // The test treats the arrival of this message as a sign that messages posted before it have
    // run.
    return evenset::fixtures::pumpMessagesUntil ([delivered] { return *delivered; }, 60000);
}

TEST (Knob, ANaNLeavesTheKnobWhereItWasAndTheMessageLoopFree)
{
    Knob knob ("RANGE", 1.0, 12.0, 0.5, 6.0, dbText);
    MiniKnob mini ("OUT", 0.0, 60.0, 1.0, 0.0, dbText);
    knob.setSize (80, 100);
    mini.setSize (120, 30);
    knob.slider.setValue (9.0, juce::dontSendNotification);
    mini.slider.setValue (30.0, juce::dontSendNotification);

    for (auto* slider : { &knob.slider, &mini.slider })
        for (const auto notification : { juce::dontSendNotification, juce::sendNotificationSync })
        {
            const auto before = slider->getValue();
            ValueChanges changes (*slider);

            // Each slider is tried with both notification modes, starting from 9 on the knob and
            // 30 on the mini knob.
            slider->setValue (std::numeric_limits<double>::quiet_NaN(), notification);
            ASSERT_EQ (slider->getValue(), before) << "a slider that takes a NaN updates itself for ever";
            // A synchronous set may notify listeners at most once; a silent set must not notify at
            // all.
            EXPECT_LE (changes.notified, notification == juce::sendNotificationSync ? 1 : 0);

            // The update the refusal posts sets the slider back once; after that
            // nothing more is posted.
            ASSERT_TRUE (deliverPendingMessages());
            // The second pump must add no updates, which shows the refusal does not keep posting
            // new updates.
            const auto settled = changes.updates;
            ASSERT_TRUE (deliverPendingMessages());
            EXPECT_EQ (changes.updates, settled);
            EXPECT_EQ (slider->getValue(), before);

            // A number is taken as ever.
            slider->setValue (before - 1.0, notification);
            // The slider still accepts a real number afterwards; the next line restores the start
            // value for the next iteration.
            EXPECT_EQ (slider->getValue(), before - 1.0);
            slider->setValue (before, juce::dontSendNotification);
        }
}

TEST (Knob, HoldsAValueItsSliderCannotTakeUntilTheSliderMoves)
{
    evenset::setSkin (1);
    Knob knob ("TARGET", -24.0, -6.0, 0.1, -14.0, dbText);
    knob.setSize (80, 100);
    int calls = 0;
    knob.onChange = [&] { ++calls; };

    struct Case
    {
        double value, slider;
    };
    // Each case gives the value asked of the knob and where its slider must land. The interval is
    // 0.1 over the range −24 to −6, so −16.34 rounds to −16.3.
    const Case cases[] = {
        { -30.5, -24.0 },   // below the range: the knob sits at its start
        { -3.25, -6.0 },    // above it: at its end
        { -16.34, -16.3 },  // between two steps: on the nearer one
        { -16.3, -16.3 },   // one the slider takes
        { -24.0, -24.0 },
    };
    for (const auto& c : cases)
    {
        // Knob::setValue keeps the requested value for getValue, even when the slider has to clamp
        // or round it, and never calls onChange.
        knob.setValue (c.value);
        EXPECT_NEAR (knob.slider.getValue(), c.slider, 1.0e-9) << c.value;
        EXPECT_DOUBLE_EQ (knob.getValue(), c.value) << c.value;
    }
    EXPECT_EQ (calls, 0);

    // Nor is a value that is not a number held: the knob stays as it was.
    knob.setValue (-30.5);
    for (const auto v : { std::nan (""), HUGE_VAL, -HUGE_VAL })
    {
        knob.setValue (v);
        EXPECT_DOUBLE_EQ (knob.getValue(), -30.5) << v;
        EXPECT_DOUBLE_EQ (knob.slider.getValue(), -24.0) << v;
    }

    // The value text is the held value's, the rest of the knob as at the slider's value.
    Knob atStart ("TARGET", -24.0, -6.0, 0.1, -14.0, dbText);
    atStart.setSize (80, 100);
    // Both knobs have their slider at −24. They differ only in the held value, −30.5 against −24,
    // so any pixel difference must come from the value text.
    atStart.setValue (-24.0);
    knob.setValue (-30.5);
    const auto held = evenset::testing::renderComponent (knob, palette::background);
    const auto start = evenset::testing::renderComponent (atStart, palette::background);
    const auto valueRow = juce::Rectangle<int> (0, 82, 80, 18);
    EXPECT_GT (evenset::testing::pixelsChanged (held, start, valueRow, 40), 20);
    // Above the value row (rows 0 to 81), the two paintings must match exactly.
    EXPECT_EQ (evenset::testing::pixelsChanged (held, start, { 0, 0, 80, 82 }, 0), 0);

    // Any change of the slider's own value lets go of it, a turn by hand as well.
    knob.slider.setValue (-23.0, juce::sendNotificationSync);
    EXPECT_EQ (calls, 1);
    EXPECT_DOUBLE_EQ (knob.getValue(), -23.0);

    knob.setValue (-30.5);
    // A double-click releases a held value too and resets to the default, −14.
    knob.slider.mouseDoubleClick (mouseEventAt (knob.slider, { 30.0f, 30.0f }, juce::ModifierKeys::leftButtonModifier, 2, { 30.0f, 30.0f }));
    EXPECT_EQ (calls, 2);
    EXPECT_DOUBLE_EQ (knob.getValue(), -14.0);
}

// The darkest pixel of an area: on the light skin the text is darker than textDim.
juce::Colour darkest (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starts at white, so any darker pixel replaces it; an empty area returns white.
    juce::Colour result = juce::Colours::white;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() < result.getBrightness())
                result = image.getPixelAt (x, y);

    return result;
}

TEST (Knob, ValueTextDimsWhenTheSliderOrAParentIsDisabledAndTheLabelIsAlwaysDim)
{
    evenset::setSkin (0);
    EvensetLookAndFeel lnf;
    juce::Component parent;
    // The look-and-feel is set on the parent so the knobs inherit it; it is detached at the end so
    // the parent no longer refers to the local object.
    parent.setLookAndFeel (&lnf);
    parent.setSize (300, 200);
    Knob knob ("CEILING", -3.0, 0.0, 0.1, -0.1, [] (double v) { return evenset::formatDb ((float) v, 1) + " dBTP"; });
    MiniKnob mini ("OUT", 0.0, 60.0, 1.0, 30.0, [] (double v) { return juce::String (juce::roundToInt (v)) + " s"; });
    parent.addAndMakeVisible (knob);
    parent.addAndMakeVisible (mini);
    knob.setBounds (0, 0, 80, 100);
    mini.setBounds (100, 0, 120, 30);

    // Rectangles are in the parent's coordinates. The mini knob sits at x = 100 and its text
    // starts at 134, to the right of its 30 px slider.
    const juce::Rectangle<int> knobLabel (0, 0, 80, 16), knobValue (0, 82, 80, 18);
    const juce::Rectangle<int> miniLabel (134, 2, 86, 13), miniValue (134, 15, 86, 15);

    enum Disabling { none, sliderAlone, wholeKnob, parentToo };

    // Each pass sets every enabled flag again, so no state carries over from the previous pass.
    for (auto disabling : { none, sliderAlone, wholeKnob, parentToo })
    {
        parent.setEnabled (disabling != parentToo);
        knob.setEnabled (disabling != wholeKnob);
        mini.setEnabled (disabling != wholeKnob);
        knob.slider.setEnabled (disabling != sliderAlone);
        mini.slider.setEnabled (disabling != sliderAlone);

        const auto image = evenset::testing::renderComponent (parent, palette::background);
        // The value text is at full colour only when nothing is disabled; disabling the slider,
        // the knob or the parent dims it. The label is always textDim.
        const auto wantValue = disabling == none ? palette::text : palette::textDim;

        // A distance of up to 12 leaves room for antialiased text edges.
        EXPECT_LE (colourDistance (darkest (image, knobValue), wantValue), 12) << disabling;
        EXPECT_LE (colourDistance (darkest (image, miniValue), wantValue), 12) << disabling;
        EXPECT_LE (colourDistance (darkest (image, knobLabel), palette::textDim), 12) << disabling;
        EXPECT_LE (colourDistance (darkest (image, miniLabel), palette::textDim), 12) << disabling;
    }

    parent.setLookAndFeel (nullptr);
}

TEST (Knob, LabelFollowsTheLanguageAtTheNextPaint)
{
    evenset::setSkin (2);
    evenset::setLanguage (0);
    Knob knob ("TARGET", -24.0, -6.0, 0.1, -14.0, dbText);
    knob.setSize (80, 100);
    const auto english = evenset::testing::renderComponent (knob, palette::background);

    evenset::setLanguage (1);
    // Guards that the label really has a different translation; otherwise the comparison below
    // would prove nothing.
    ASSERT_NE (evenset::tr ("TARGET"), "TARGET");
    const auto spanish = evenset::testing::renderComponent (knob, palette::background);
    // The language is set back before the assertions, so a failure does not leave language 1
    // active for later tests.
    evenset::setLanguage (0);

    int labelDiffers = 0, restDiffers = 0;

    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 80; ++x)
            if (english.getPixelAt (x, y) != spanish.getPixelAt (x, y))
                ++(y < 16 ? labelDiffers : restDiffers);

    EXPECT_GT (labelDiffers, 20);
    EXPECT_EQ (restDiffers, 0);
}

// The disc pixel just inside the top of the button, and the pixel at its centre.
struct PlayPixels
{
    juce::Colour disc, centre;
};

// paintButton is called directly into a background-filled image. The enabled state still comes
// from the component, so disabling its parent greys the disc.
PlayPixels paintPlayButton (PlayButton& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (palette::background);
    button.paintButton (g, highlighted, down);
    return { image.getPixelAt (button.getWidth() / 2, 6), image.getPixelAt (button.getWidth() / 2, button.getHeight() / 2) };
}

TEST (PlayButton, DiscFollowsTheStateAndTheIconTheTransport)
{
    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        juce::Component parent;
        PlayButton button;
        parent.addAndMakeVisible (button);
        parent.setSize (100, 100);
        button.setBounds (0, 0, 52, 52);
        EXPECT_EQ (button.getName(), "Play");

        struct Case
        {
            bool enabled, highlighted, down;
            juce::Colour disc;
        };

        // Hover brightens the accent by 0.1 and pressing darkens it by 0.15; a disabled button
        // shows border whatever its hover or press state.
        const Case cases[] = {
            { true, false, false, palette::accent },
            { true, true, false, palette::accent.brighter (0.1f) },
            { true, true, true, palette::accent.darker (0.15f) },
            { false, true, true, palette::border },
            { false, false, false, palette::border },
        };

        for (const auto& c : cases)
        {
            parent.setEnabled (c.enabled);
            EXPECT_LE (colourDistance (paintPlayButton (button, c.highlighted, c.down).disc, c.disc), 1) << skin;
        }

        parent.setEnabled (true);
        // The icon colour is black at alpha 0xd9 laid over the accent disc.
        const auto iconInk = palette::accent.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));

        // The triangle covers the centre; between the pause bars the disc shows.
        button.isPlaying = false;
        // Not playing, the play triangle covers the centre; playing, the pause bars leave the
        // centre showing the accent disc.
        EXPECT_LE (colourDistance (paintPlayButton (button, false, false).centre, iconInk), 2) << skin;
        button.isPlaying = true;
        EXPECT_LE (colourDistance (paintPlayButton (button, false, false).centre, palette::accent), 2) << skin;
    }
}

TEST (PlayButton, IconScalesWithTheHeightOnly)
{
    evenset::setSkin (0);
    PlayButton button;
    button.setSize (200, 32);

    juce::Image image (juce::Image::ARGB, 200, 32, true);
    juce::Graphics g (image);
    button.paintButton (g, false, false);

    // f = 30 * 0.2 = 6: the triangle spans x from cx - 4.2 to cx + 7.2 around cx = 100.
    const auto iconInk = palette::accent.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));
    // x = 98 lies inside 95.8 to 107.2, while x = 110 and x = 92 fall outside it, even though the
    // button is 200 px wide.
    EXPECT_LE (colourDistance (image.getPixelAt (98, 16), iconInk), 2);
    EXPECT_LE (colourDistance (image.getPixelAt (110, 16), palette::accent), 2);
    EXPECT_LE (colourDistance (image.getPixelAt (92, 16), palette::accent), 2);
}
} // namespace
