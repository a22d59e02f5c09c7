#include "app/UpdateOffer.h"

#include "app/WebPage.h"

namespace evenset
{
void offerRelease (UpdateNotice& notice, const updates::Release& release,
                   std::function<void (const updates::Release&)> skipped)
{
    // There is no Linux build to download: the notes page is where a Linux user finds the
    // release, so both buttons open it (or the maker's home page).
    const auto page = release.downloadPage();
    notice.onDownload = [page] { openWebPage (page); };
    notice.onReleaseNotes = [page] { openWebPage (page); };
    notice.onSkip = [release, skipped = std::move (skipped)]
    {
        if (skipped)
            skipped (release);
    };
    notice.show (release.version, isSafeWebAddress (release.page));
}
} // namespace evenset
