# Options shared by every target of the project. KELVANE_WERROR (the test command's normal
# build) makes any warning fail the build, so that a new one cannot slip in.
option(KELVANE_WERROR "Treat compiler warnings as errors" OFF)
function(kelvane_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KELVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A static library of the project: the sources of one folder of src/. Includes are spelled from
# src/ ("platform/avi/avi_file.h"), but the library's include root holds its own folder alone
# (a link to it in the build tree): a file sees the folders of the libraries it links and no
# other, so that the link dependencies say what each folder may include. src/platform itself is
# the base: its own headers, not the folders below it.
function(kelvane_library target)
  add_library(${target} STATIC ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  if(folder STREQUAL "platform")
    file(MAKE_DIRECTORY ${root}/platform)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(header ${headers})
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/platform/${name} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
  kelvane_target_options(${target})
endfunction()
