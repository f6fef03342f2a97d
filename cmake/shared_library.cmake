# The door loads libzip and libarchive itself when a caller first opens such
# an archive, by the soname the build compiled against. That soname, and the
# Debian dependency the package needs now that the packager cannot see the
# library among the program's links, are read here from the library itself.

# pelko_shared_library(<prefix> <lib>): from the library lib<lib>.so among
# <prefix>_LINK_LIBRARIES (a pkg_check_modules result), sets <prefix>_SONAME
# and <prefix>_DEB_DEPENDS.
function(pelko_shared_library prefix lib)
  set(path)
  foreach(l ${${prefix}_LINK_LIBRARIES})
    get_filename_component(n ${l} NAME)
    if(n MATCHES "^lib${lib}\\.so")
      set(path ${l})
    endif()
  endforeach()
  if(NOT path)
    message(FATAL_ERROR "lib${lib}: no shared library among ${${prefix}_LINK_LIBRARIES}")
  endif()

  set(soname)
  find_program(PELKO_READELF NAMES ${CMAKE_READELF} readelf llvm-readelf)
  find_program(PELKO_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump llvm-objdump)
  if(PELKO_READELF)
    execute_process(COMMAND ${PELKO_READELF} -d ${path} OUTPUT_VARIABLE out ERROR_QUIET)
    if(out MATCHES "\\(SONAME\\)[^[]*\\[([^]\n]+)\\]")
      set(soname ${CMAKE_MATCH_1})
    endif()
  endif()
  if(NOT soname AND PELKO_OBJDUMP)
    execute_process(COMMAND ${PELKO_OBJDUMP} -p ${path} OUTPUT_VARIABLE out ERROR_QUIET)
    if(out MATCHES "SONAME +([^ \n]+)")
      set(soname ${CMAKE_MATCH_1})
    endif()
  endif()
  if(NOT soname MATCHES "^lib(.+)\\.so\\.([0-9]+)")
    message(FATAL_ERROR "lib${lib}: no soname of the form libX.so.N found in ${path}")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(major ${CMAKE_MATCH_2})

  # The package that holds the library, and the dependency its shlibs file
  # asks of programs built against it; without dpkg, Debian's naming rule
  # and the version compiled against.
  set(depends)
  get_filename_component(real ${path} REALPATH)
  find_program(PELKO_DPKG_QUERY dpkg-query)
  if(PELKO_DPKG_QUERY)
    execute_process(COMMAND ${PELKO_DPKG_QUERY} -S ${real} OUTPUT_VARIABLE owner
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND owner MATCHES "^([^,: ]+(:[a-z0-9]+)?): ")
      set(package ${CMAKE_MATCH_1})
      execute_process(COMMAND ${PELKO_DPKG_QUERY} --control-show ${package} shlibs
                      OUTPUT_VARIABLE shlibs ERROR_QUIET)
      string(REPLACE "\n" ";" shlibs "${shlibs}")
      foreach(line ${shlibs})
        if(line MATCHES "^lib${name} ${major} (.+)$")
          set(depends ${CMAKE_MATCH_1})
        endif()
      endforeach()
      if(NOT depends)
        string(REGEX REPLACE ":.*" "" depends ${package})
      endif()
    endif()
  endif()
  if(NOT depends)
    if(name MATCHES "[0-9]$")
      set(depends "lib${name}-${major}")
    else()
      set(depends "lib${name}${major}")
    endif()
    if(${prefix}_VERSION)
      set(depends "${depends} (>= ${${prefix}_VERSION})")
    endif()
  endif()

  message(STATUS "lib${lib}: loaded at first use as ${soname}; package depends on ${depends}")
  set(${prefix}_SONAME ${soname} PARENT_SCOPE)
  set(${prefix}_DEB_DEPENDS ${depends} PARENT_SCOPE)
endfunction()
