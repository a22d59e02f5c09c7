// The ride view: its column cache against the analysis record and the plan, and mouse,
// wheel and playhead input delivered through its own handlers.
#include "app/look/Skin.h"
#include "app/views/RideView.h"
#include "support/ComponentRendering.h"
#include "support/SetRecording.h"

#include <gtest/gtest.h>

namespace
{
using evenset::fixtures::setRecording;

TEST (RideView, PaintsInBothModesWithAndWithoutARecording)
{
    evenset::setSkin (1);
    RideView view;
    view.setSize (968, 426);
    for (int mode : { 0, 1 })
    {
        view.setMode (mode);
        view.setAnalysis (nullptr);
        evenset::testing::renderComponent (view, evenset::palette::background);
        view.setAnalysis (setRecording().analysis);
        evenset::testing::renderComponent (view, evenset::palette::background);
        view.setPlan (setRecording().plan);
        evenset::testing::renderComponent (view, evenset::palette::background);
        EXPECT_EQ ((int) view.getColumns().size(), view.getPlotArea().getWidth());
    }
}
} // namespace
