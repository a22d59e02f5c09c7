# The data compiled into the interface library: the application typeface, taken at
# build time from Debian's fonts-inter package (not kept in the repository), and the
# logo drawn by scripts/draw-logo.sh and the application icon drawn by
# scripts/draw-icon.sh. All are reached through EvensetBinaryData.h.
set(EVENSET_FONT_FILE "/usr/share/fonts/opentype/inter/Inter-Bold.otf"
    CACHE FILEPATH "Bold sans-serif OpenType font embedded as the application typeface")
if(NOT EXISTS "${EVENSET_FONT_FILE}")
  message(FATAL_ERROR "The application font ${EVENSET_FONT_FILE} is missing; install fonts-inter "
                      "(scripts/install-deps.sh) or set EVENSET_FONT_FILE.")
endif()

set(EVENSET_RESOURCE_FILES "${EVENSET_FONT_FILE}" "${CMAKE_SOURCE_DIR}/resources/logo.png"
                           "${CMAKE_SOURCE_DIR}/resources/icon.png")
juce_add_binary_data(evenset_resources
  NAMESPACE EvensetBinaryData
  HEADER_NAME EvensetBinaryData.h
  SOURCES ${EVENSET_RESOURCE_FILES})
# The generator's own rule only watches its list of names; rebuild when the files change.
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_evenset_resources/JuceLibraryCode/BinaryData1.cpp"
  APPEND DEPENDS ${EVENSET_RESOURCE_FILES})
set_target_properties(evenset_resources PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
target_link_libraries(evenset_ui PRIVATE evenset_resources)
