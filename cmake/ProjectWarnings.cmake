# Strict warnings on the project's own targets only: -Werror in the global flags
# would break JUCE's configure checks.
function(evenset_project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
  # With the sanitizers' instrumentation, GCC's flow analysis reports the standard
  # library's own members (std::regex's) as maybe uninitialized; the normal build keeps
  # the warning. Clang has no such warning and refuses the option.
  if((EVENSET_SANITIZE OR EVENSET_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()
