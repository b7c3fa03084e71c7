# Compiles handler_limits_probe.cc for each form of a handler that must not build, and the one
# that must. Run by ctest as hub.handler_limits: -DCOMPILER=... -DSOURCE_DIR=... -P this file.
set(probe ${CMAKE_CURRENT_LIST_DIR}/handler_limits_probe.cc)
# Each form and what its refusal says (GCC's message, in the C locale).
set(forms
    "1|has no member named 'commit'"
    "2|a read view runs SELECT and WITH statements alone"
    "3|'kelpo::store::db::Begin' has not been declared"
    "4|WriterKey()' is private within this context"
    "5|has no member named 'own_writer'"
    "6|is private within this context"
    "7|invalid 'static_cast' from type 'kelpo::store::db::WriteTransaction*'"
    "8|Context::finish(kelpo::hub::Response)' is private within this context"
    "9|Request::unit' is private within this context"
    "10|Context::admit()' is private within this context"
    "11|a write handle runs no statement that begins, ends or marks a transaction"
    "12|has no member named 'execute_batch'"
    "13|has no member named 'handle'"
    "14|a read view runs SELECT and WITH statements alone")

function(compile form out_result out_errors)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${COMPILER} -std=c++23 -fsyntax-only
            -I${SOURCE_DIR}/src -DFORM=${form} ${probe}
    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_errors} "${errors}" PARENT_SCOPE)
endfunction()

compile(0 result errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the allowed handler does not compile:\n${errors}")
endif()
set(failed "")
foreach(entry IN LISTS forms)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} form)
  math(EXPR rest "${bar} + 1")
  string(SUBSTRING "${entry}" ${rest} -1 expected)
  compile(${form} result errors)
  if(result EQUAL 0)
    string(APPEND failed "form ${form} compiles\n")
  else()
    string(FIND "${errors}" "${expected}" at)
    if(at EQUAL -1)
      string(APPEND failed "form ${form} fails without \"${expected}\":\n${errors}\n")
    else()
      message(STATUS "form ${form} refused: ${expected}")
    endif()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
