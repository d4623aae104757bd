# Fails when a public header is not reached from the umbrella header vovoze/vovoze.h, directly or
# through the headers it includes (the compiler lists what a translation unit reads).
#   cmake -DCXX=... -DSOURCE_DIR=... -DGENERATED_DIR=... -DHEADERS="a;b" -P check-umbrella.cmake
execute_process(
  COMMAND ${CXX} -std=c++20 -I${SOURCE_DIR} -I${GENERATED_DIR} -MM -x c++ ${SOURCE_DIR}/vovoze/vovoze.h
  OUTPUT_VARIABLE deps ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vovoze/vovoze.h does not compile:\n${errors}")
endif()
string(REPLACE "\\\n" " " deps "${deps}")
set(missing "")
foreach(header IN LISTS HEADERS)
  string(FIND "${deps}" "${header}" at)
  if(at EQUAL -1)
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${header}")
    list(APPEND missing "${rel}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "public headers that vovoze/vovoze.h does not bring in:\n  ${text}")
endif()
message(STATUS "vovoze/vovoze.h brings in every public header")
