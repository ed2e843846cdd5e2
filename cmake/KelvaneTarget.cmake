# Options shared by every target of the project.
function(kelvane_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# A static library of the project. Includes are rooted at src/: "platform/avi/avi_file.h".
function(kelvane_library target)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  kelvane_target_options(${target})
endfunction()
