# cmake -D BUILD_DIR=... -D SOURCE_DIR=... -D PROBES="name|header|allowed;..." -P check_layers.cmake
#
# Builds each probe target and checks the outcome; then makes sure no source of the editor
# climbs out of its folder with a relative include, which the include roots cannot see.

set(failures "")
foreach(probe IN LISTS PROBES)
  string(REPLACE "|" ";" fields "${probe}")
  list(GET fields 0 name)
  list(GET fields 1 header)
  list(GET fields 2 allowed)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${name}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(allowed)
    if(NOT status EQUAL 0)
      string(APPEND failures "${name}: an allowed include of ${header} did not build:\n${out}\n")
    endif()
  else()
    # The probe's own include must be the one missing (g++, then clang++), not one inside a
    # header it did reach.
    string(FIND "${out}" "${header}: No such file" missing_gcc)
    string(FIND "${out}" "'${header}' file not found" missing_clang)
    if(status EQUAL 0)
      string(APPEND failures "${name}: the include of ${header} built, against the layers\n")
    elseif(missing_gcc EQUAL -1 AND missing_clang EQUAL -1)
      string(APPEND failures "${name}: failed, but not for want of ${header}:\n${out}\n")
    else()
      message(STATUS "${name}: refused, as it should be")
    endif()
  endif()
endforeach()

file(GLOB_RECURSE sources ${SOURCE_DIR}/editor/*.cpp ${SOURCE_DIR}/editor/*.hpp)
foreach(source IN LISTS sources)
  file(STRINGS ${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
  if(climbing)
    string(APPEND failures "${source}: a relative include out of its folder: ${climbing}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
