# Lints each page in PAGES with PROGRAM (TOOL mandoc or groff) and fails on
# any message. The pages name each other, which mandoc looks for among the
# installed pages: that one message is left out before they are installed.
foreach(page ${PAGES})
  if(TOOL STREQUAL "mandoc")
    execute_process(COMMAND ${PROGRAM} -T lint -W style ${page}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  else()
    execute_process(COMMAND ${PROGRAM} -ww -z -mandoc ${page}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  string(REGEX REPLACE "[^\n]*referenced manual not found: Xr talvor[^\n]*\n" "" messages
         "${out}${err}")
  if(NOT messages STREQUAL "")
    message(SEND_ERROR "${TOOL} on ${page}:\n${messages}")
  else()
    message(STATUS "${TOOL}: ${page} is clean")
  endif()
endforeach()
