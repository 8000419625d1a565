# Qt Test programs of the main window, one per tests/gui/shell_*_test.cpp. Each
# runs offscreen with data, config, runtime and temporary folders of its own
# below the build folder.
file(GLOB PGR_SHELL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell_*_test.cpp)
foreach(src ${PGR_SHELL_TESTS})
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
