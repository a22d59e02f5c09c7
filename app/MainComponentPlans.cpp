// MainComponent: the plan thread and the plans it delivers. A request carries the
// current measurement, the knob settings and the generation; the thread keeps only the
// newest request, a build that a settled newer request overtakes stops early, and a
// plan of an older generation is dropped on arrival.
#include "app/MainComponent.h"

#include <utility>

MainComponent::PlanWorker::PlanWorker (MainComponent& component)
    : juce::Thread ("Evenset plan"),
      owner (&component),
      memory (std::make_shared<evenset::PlanMemory>()),
      build ([this] (const evenset::Analysis& analysis, evenset::PlanSettings settings)
             { return evenset::buildPlan (analysis, settings, &superseded, memory); })
{
}

MainComponent::PlanWorker::~PlanWorker()
{
    stopTimer();
    signalThreadShouldExit();
    superseded = true;
    notify();

    // A build in progress stops at its next check. Should it still take longer than
    // 5 s, keep waiting: the framework's stopThread would kill the thread in the middle
    // of it.
    if (! waitForThreadToExit (5000))
        waitForThreadToExit (-1);
}

void MainComponent::PlanWorker::request (std::shared_ptr<const evenset::Analysis> analysis,
                                         evenset::PlanSettings settings, int32_t generation,
                                         std::shared_ptr<const WaveformSummary> summary)
{
    {
        const juce::ScopedLock sl (lock);
        pendingAnalysis = std::move (analysis);
        pendingSummary = std::move (summary);
        pendingSettings = settings;
        pendingGeneration = generation;
    }
    notify();
    startTimer (settleMs);
}

void MainComponent::PlanWorker::timerCallback()
{
    stopTimer();

    const juce::ScopedLock sl (lock);
    if (pendingAnalysis != nullptr)
        superseded = true;
}

void MainComponent::PlanWorker::run()
{
    while (! threadShouldExit())
    {
        std::shared_ptr<const evenset::Analysis> analysis;
        std::shared_ptr<const WaveformSummary> summary;
        evenset::PlanSettings settings;
        int32_t generation = 0;

        {
            const juce::ScopedLock sl (lock);
            analysis = std::move (pendingAnalysis);
            pendingAnalysis = nullptr;
            summary = std::move (pendingSummary);
            pendingSummary = nullptr;
            settings = pendingSettings;
            generation = pendingGeneration;
            // Cleared with the request taken: it was set for the build before this one.
            superseded = false;
        }

        if (analysis == nullptr)
        {
            // After a build, the curves that come back (the player lets go of the plans
            // it kept a moment later) wait keepCurvesMs for the next request.
            if (! std::exchange (builtSinceIdle, false))
                wait (-1);
            else if (! wait (keepCurvesMs))
                memory->release();
            continue;
        }
        builtSinceIdle = true;

        auto newPlan = build (*analysis, settings);

        // A build that gave way to a newer request posts nothing, nor does one that such a
        // request overtook just as it ended: the newer plan follows at once.
        if (newPlan == nullptr || superseded)
            continue;

        // The ride view's columns sum the whole part under the plan each time a plan
        // arrives: the sums of whole groups are made here instead.
        std::shared_ptr<const GainedBlockSums::GroupSums> groups;
        if (! threadShouldExit())
        {
            if (summary == nullptr || ! summary->isOf (analysis.get()))
                summary = std::make_shared<const WaveformSummary> (analysis);
            groups = GainedBlockSums::sumGroups (*analysis, *summary, *newPlan);
        }
        analysis = nullptr;
        summary = nullptr;

        juce::MessageManager::callAsync (
            [safe = owner, newPlan = std::move (newPlan), groups = std::move (groups), generation]() mutable
            { planDone (safe, std::move (newPlan), std::move (groups), generation); });
    }
}

void MainComponent::requestPlan()
{
    if (currentAnalysis == nullptr)
        return;

    planWorker->request (currentAnalysis, evenset::settingsForFormat (settings, outputFormat), generation,
                         rideView.getSummary());
}

void MainComponent::planDone (juce::Component::SafePointer<MainComponent> safe,
                              std::shared_ptr<const evenset::Plan> newPlan,
                              std::shared_ptr<const GainedBlockSums::GroupSums> groups, int32_t planGeneration)
{
    if (auto* component = safe.getComponent())
        component->planReady (std::move (newPlan), planGeneration, std::move (groups));
}

void MainComponent::planReady (std::shared_ptr<const evenset::Plan> newPlan, int32_t planGeneration,
                               std::shared_ptr<const GainedBlockSums::GroupSums> groups)
{
    if (planGeneration != generation || currentAnalysis == nullptr)
        return;

    plan = std::move (newPlan);
    player->setPlan (cutMode ? nullptr : plan);
    rideView.setPlan (plan, std::move (groups));

    if (! cutMode)
        setLeveledHeard (leveledHeard);

    updateControls();

    repaint (getBottomArea());

    if (exportPending && ! cutMode && state == State::ready)
    {
        exportPending = false;
        exportClicked();
    }
}
