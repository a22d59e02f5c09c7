#pragma once

#include "app/UpdateCheck.h"
#include "app/views/UpdateNotice.h"

#include <functional>

namespace evenset
{
// Shows the release in the notice and gives its buttons their pages: DOWNLOAD opens the
// release's download page (Release::downloadPage), WHAT'S NEW is offered only when the
// notes page is a safe web address and opens the same page, and × hands the release to
// skipped. Every page goes through openWebPage.
void offerRelease (UpdateNotice& notice, const updates::Release& release,
                   std::function<void (const updates::Release&)> skipped = {});
} // namespace evenset
