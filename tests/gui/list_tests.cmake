# Qt Test programs of the progress window and the found-files list, one per
# tests/gui/list_*_test.cpp, run offscreen with folders of their own.
file(GLOB PGR_LIST_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/list_*_test.cpp)
foreach(src ${PGR_LIST_TESTS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(test_${name} ${src})
  set_target_properties(test_${name} PROPERTIES AUTOMOC ON)
  pgr_target_defaults(test_${name})
  target_link_libraries(test_${name} PRIVATE pgr_gui pgr_testsupport Qt6::Test)
  target_compile_definitions(test_${name} PRIVATE PGR_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  set(home ${CMAKE_CURRENT_BINARY_DIR}/home_${name})
  file(MAKE_DIRECTORY ${home}/data ${home}/config ${home}/runtime ${home}/tmp)
  file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  add_test(NAME test_${name} COMMAND test_${name})
  set_tests_properties(test_${name} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;LC_ALL=C;HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_RUNTIME_DIR=${home}/runtime;TMPDIR=${home}/tmp")
endforeach()
