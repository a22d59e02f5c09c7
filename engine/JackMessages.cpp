#include "engine/JackMessages.h"

#include <dlfcn.h>
#include <initializer_list>

namespace evenset
{
namespace
{
void ignoreMessage (const char*) {}

using SetMessageFunction = void (*) (void (*) (const char*));
} // namespace

void silenceJackMessages()
{
    // The same library the framework opens when it scans for JACK devices; left open,
    // as the framework leaves it.
    static void* const library = [] {
        auto* handle = dlopen ("libjack.so.0", RTLD_LAZY);
        return handle != nullptr ? handle : dlopen ("libjack.so", RTLD_LAZY);
    }();

    if (library == nullptr)
        return;

    for (const auto* name : { "jack_set_error_function", "jack_set_info_function" })
        if (auto* setter = reinterpret_cast<SetMessageFunction> (dlsym (library, name)))
            setter (ignoreMessage);
}
} // namespace evenset
