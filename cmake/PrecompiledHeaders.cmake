# Parsing the framework's headers is most of the compile time of each of the project's
# files: every library parses them once, into a precompiled header, and the test and
# benchmark programs use their support library's. Each layer's header holds the
# framework modules that layer uses.
set(EVENSET_STANDARD_HEADERS <algorithm> <atomic> <cmath> <cstdint> <functional> <memory> <string> <vector>)
set(EVENSET_ENGINE_HEADERS <juce_audio_formats/juce_audio_formats.h> <juce_audio_devices/juce_audio_devices.h>
                           ${EVENSET_STANDARD_HEADERS})
set(EVENSET_INTERFACE_HEADERS <juce_gui_basics/juce_gui_basics.h> ${EVENSET_ENGINE_HEADERS})

# Each program named compiles with the precompiled header of the support library it
# links, whose compile options it shares.
function(evenset_share_precompiled_headers library)
  foreach(program ${ARGN})
    target_precompile_headers(${program} REUSE_FROM ${library})
  endforeach()
endfunction()
