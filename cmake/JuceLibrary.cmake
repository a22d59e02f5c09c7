# The JUCE modules are compiled once, into one library that every target of the
# project links; linking the juce:: module targets from several targets would compile
# them again for each. Sanitizer builds make it a shared library: instrumented and
# unoptimised, the framework is about 150 MB of every test program linked statically,
# several gigabytes over the whole suite.
if(EVENSET_SANITIZE OR EVENSET_TSAN)
  add_library(evenset_juce SHARED)
else()
  add_library(evenset_juce STATIC)
endif()
target_link_libraries(evenset_juce
  PRIVATE
    juce::juce_audio_utils
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_basics
    juce::juce_gui_basics
    juce::juce_graphics
    juce::juce_data_structures
    juce::juce_events
    juce::juce_core
  PUBLIC
    PkgConfig::EVENSET_SYSLIBS
    ${CMAKE_DL_LIBS}
    pthread)

# Builds other than the sanitizer builds take the framework's own flags.
if(NOT (EVENSET_SANITIZE OR EVENSET_TSAN))
  target_link_libraries(evenset_juce PUBLIC juce::juce_recommended_config_flags)
endif()

target_compile_definitions(evenset_juce
  PUBLIC
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_FLAC=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XCURSOR=1
    JUCE_USE_XSHM=1
    JUCE_USE_XRENDER=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  INTERFACE
    $<TARGET_PROPERTY:evenset_juce,COMPILE_DEFINITIONS>)

target_include_directories(evenset_juce
  INTERFACE
    $<TARGET_PROPERTY:evenset_juce,INCLUDE_DIRECTORIES>)

set_target_properties(evenset_juce PROPERTIES
  POSITION_INDEPENDENT_CODE TRUE)

# Habits of JUCE's own code that UBSan reports but that stay inside their objects: the
# sample conversions left-shift negative ints, the MP3 decoder's stereo
# processing indexes one row of a two-row array past its end into the next row, and
# the WAV reader turns any bit of a file's speaker mask into a channel type, beyond the
# enumeration's values. AddressSanitizer still checks every access.
if(EVENSET_SANITIZE)
  target_compile_options(evenset_juce PRIVATE -fno-sanitize=shift-base,bounds,enum)
endif()

# The framework's leak counters are static objects of the shared library, destroyed in
# an order that has them report its own globals (the temporary file's random generator)
# as leaked. LeakSanitizer checks for leaks in these builds.
if(EVENSET_SANITIZE OR EVENSET_TSAN)
  target_compile_definitions(evenset_juce PUBLIC JUCE_CHECK_MEMORY_LEAKS=0)
endif()
