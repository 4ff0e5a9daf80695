cmake_minimum_required(VERSION 3.25)
# The build refuses a _cp1250 literal it cannot convert. Run by ctest:
#   cmake -DCXX=<compiler> -DSOURCE_DIR=<root> -DWORK_DIR=<dir> -P cp1250_literal_rejects.cmake
# Each snippet is compiled alone; the first must compile (the header works
# here), every other must fail with the named function in the message.
set(cases
  "ok|\"č\"|-"
  "no Windows-1250 form|\"日本\"|CharacterHasNoWindows1250Form"
  "four-byte character|\"\\xF0\\x9F\\x98\\x80\"|CharacterHasNoWindows1250Form"
  "byte escape|\"\\x9A\"|TextIsNotUtf8"
  "cut short|\"a\\xC4\"|TextIsNotUtf8"
  "overlong|\"\\xC0\\xAF\"|TextIsNotUtf8")
file(MAKE_DIRECTORY ${WORK_DIR})
set(index 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 label)
  list(GET parts 1 literal)
  list(GET parts 2 expected)
  set(source ${WORK_DIR}/case${index}.cpp)
  file(WRITE ${source} "#include \"platform/cp1250_literal.h\"\nusing namespace zelmora;\nconst char* text = ${literal}_cp1250;\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${SOURCE_DIR} ${source}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "-")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${label}: should compile, but:\n${out}")
    endif()
  elseif(status EQUAL 0)
    message(FATAL_ERROR "${label}: ${literal}_cp1250 compiled")
  elseif(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "${label}: failed without naming ${expected}:\n${out}")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
message(STATUS "every unconvertible literal was refused")
