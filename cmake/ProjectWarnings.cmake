# Strict warnings on the project's own targets only: -Werror in the global flags
# would break JUCE's configure checks.
function(evenset_project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
endfunction()
