#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace evenset
{
// The memory of plans that nobody holds any more, for the next plans to fill. A plan's
// limiter curve (one float per 32 samples: 57 MiB for three hours at 44.1 kHz) comes
// back here when the last holder of its plan lets go of it, on whichever thread that
// is, and the next build takes it instead of fresh memory, whose first touch costs
// more than the build itself where the system gives no huge pages. A curve comes back
// only once its plan is gone: the curves of published plans are never handed out.
// Any thread may use it.
class PlanMemory
{
public:
    // Keeps at most this many curves; more that come back are freed.
    explicit PlanMemory (size_t maxKept = 2);

    // A kept curve with room for at least count values, holding what its plan left in
    // it (the next plan writes over it), or an empty vector when none has room (those
    // too small are freed). Curves that come back from then on are kept again.
    std::vector<float> take (size_t count);

    // Keeps a curve for a later plan, unless the memory was released since the last take.
    void give (std::vector<float>&& curve);

    // Frees every kept curve, and every one that comes back until the next take: a plan
    // whose last holder lets go of it after the release (late, on a busy machine) does not
    // keep its curve until the next build.
    void release();

    // Bytes that the kept curves take.
    size_t keptBytes() const;

private:
    const size_t maxKept;
    mutable std::mutex lock;
    std::vector<std::vector<float>> kept;
    bool keeping = true;
};
} // namespace evenset
