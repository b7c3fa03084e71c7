# kelpo_module(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# Builds the static library kelpo_<name> from every .cpp below src/<name>/.
# Headers are included as "<name>/file.hpp", so the include root is src/.
function(kelpo_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(kelpo_${name} STATIC ${sources})
  target_include_directories(kelpo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kelpo_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# kelpo_module_tests(<name> [DEPS <targets>...])
# One GoogleTest executable per module, from every .cpp below tests/<name>/.
function(kelpo_module_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(kelpo_${name}_tests ${sources})
  target_include_directories(kelpo_${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(kelpo_${name}_tests PRIVATE kelpo_${name} ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(kelpo_${name}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "KELPO_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()
