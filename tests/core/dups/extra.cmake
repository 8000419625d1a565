# The duplicate tests compare archive entries with archives written at run time.
if(TARGET test_dups)
  target_sources(test_dups PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/core/archive/archive_fixtures.cpp)
endif()
