# Every target of the project gets the same warning set through this interface library.
add_library(norva_warnings INTERFACE)
target_compile_options(norva_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  -Wcast-align -Woverloaded-virtual -Wnull-dereference)
if(NORVA_WERROR)
  target_compile_options(norva_warnings INTERFACE -Werror)
endif()

# Helper: a static library of the project, with include root at the source tree.
function(norva_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE norva_warnings ${ARG_PRIVATE_LIBS})
endfunction()
