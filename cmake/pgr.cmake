# Shared helpers for the project's targets.

# pgr_target_defaults(TARGET): the project's warning set for its own code.
function(pgr_target_defaults target)
  target_compile_options(${target} PRIVATE ${PGR_WARNINGS})
endfunction()

# pgr_gtest(NAME SOURCES... [LIBS ...]): one GoogleTest executable registered with CTest.
function(pgr_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  pgr_target_defaults(${name})
  target_link_libraries(${name} PRIVATE pgr_testsupport ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ENVIRONMENT "LC_ALL=C;${ARG_ENV}")
endfunction()
