# Options shared by every target of the project. KELVANE_WERROR (the test command's normal
# build) makes any warning fail the build, so that a new one cannot slip in.
option(KELVANE_WERROR "Treat compiler warnings as errors" OFF)
function(kelvane_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KELVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A static library of the project. Includes are rooted at src/: "platform/avi/avi_file.h".
function(kelvane_library target)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  kelvane_target_options(${target})
endfunction()
