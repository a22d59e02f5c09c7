// The cut view: handles, FIND MUSIC, its column cache and the input it shares with the
// ride view, delivered through its own handlers.
#include "app/look/Skin.h"
#include "app/views/CutView.h"
#include "support/ComponentRendering.h"
#include "support/SetRecording.h"

#include <gtest/gtest.h>

namespace
{
using evenset::fixtures::setRecording;

TEST (CutView, PaintsWithAndWithoutARecording)
{
    evenset::setSkin (1);
    CutView view;
    view.setSize (968, 426);
    evenset::testing::renderComponent (view, evenset::palette::background);
    view.setAnalysis (setRecording().analysis);
    evenset::testing::renderComponent (view, evenset::palette::background);
    EXPECT_EQ (view.getCutEnd(), view.totalSeconds());
}
} // namespace
