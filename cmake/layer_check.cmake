# Run by ctest. Two modes:
#
#   -DHEADER=<h> -DEXPECT=refused|allowed -DLAYER=<lib> -DINCLUDES=<a|b|...>
#       -DCXX=<compiler> -DWORK=<dir>
#     compiles a source of one line, #include "<h>", with the layer's include
#     path, and expects the compiler to refuse the header (it is not in the
#     layer's view) or to take it.
#
#   -DSCAN=<src dir>
#     finds includes that would slip past the views by a path relative to
#     the including file ("../core/door.h").

if(DEFINED SCAN)
  file(GLOB_RECURSE files ${SCAN}/*.h ${SCAN}/*.cpp)
  set(found)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.")
    foreach(l ${lines})
      file(RELATIVE_PATH rel ${SCAN} ${f})
      list(APPEND found "${rel}: ${l}")
    endforeach()
  endforeach()
  if(found)
    list(JOIN found "\n" text)
    message(FATAL_ERROR "includes by relative path bypass the layers:\n${text}")
  endif()
  return()
endif()

string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags)
foreach(d ${dirs})
  list(APPEND flags -I${d})
endforeach()
string(MAKE_C_IDENTIFIER "${LAYER}_${HEADER}" id)
file(MAKE_DIRECTORY ${WORK})
set(src ${WORK}/${id}.cpp)
file(WRITE ${src} "#include \"${HEADER}\"\n")
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} ${src}
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(EXPECT STREQUAL "allowed")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${LAYER} cannot include ${HEADER}, a header of a layer it uses:\n${err}")
  endif()
elseif(rc EQUAL 0)
  message(FATAL_ERROR "${LAYER} can include ${HEADER}, a header of a layer above it")
else()
  # Refused for the right reason: the test source's own include is not
  # found (a header found but failing on an include of its own, or on
  # anything else, is not a refusal).
  set(line "")
  string(FIND "${err}" "${src}:1:" at)
  if(at GREATER -1)
    string(SUBSTRING "${err}" ${at} -1 line)
    string(FIND "${line}" "\n" eol)
    string(SUBSTRING "${line}" 0 ${eol} line)
  endif()
  string(FIND "${line}" "${HEADER}" named)
  if(named EQUAL -1 OR NOT line MATCHES "fatal error: .*(No such file|file not found)")
    message(FATAL_ERROR "${LAYER} failed to compile ${HEADER} for another reason:\n${err}")
  endif()
endif()
