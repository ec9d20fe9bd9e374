# The standard headers that most of the programs' sources include, parsed once for the whole
# build instead of once a source: more than a third of a source's compile is those headers.
# Only the developers' presets do this. The release build parses each source's own includes,
# so that a source that forgets one of these headers still fails to compile somewhere.

# One target of its own (an empty source) compiles the header, and every library and program
# below takes it from there, so they must all compile with the flags it has: the directory's.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/std_headers.cpp CONTENT "")
add_library(std_headers OBJECT ${CMAKE_BINARY_DIR}/generated/std_headers.cpp)
target_precompile_headers(std_headers PRIVATE
  <algorithm> <array> <cstddef> <cstdint> <cstring> <memory> <optional> <span> <string>
  <string_view> <utility> <vector>)

# precompile_std_headers(FOLDER...): every library and program made in FOLDER or below it
# starts from that header.
function(precompile_std_headers)
  foreach(dir IN LISTS ARGN)
    get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
        target_precompile_headers(${target} REUSE_FROM std_headers)
      endif()
    endforeach()
    get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
    precompile_std_headers(${subdirs})
  endforeach()
endfunction()
