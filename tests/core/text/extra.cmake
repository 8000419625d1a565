# Extra targets of test_text: the helper process, the PDF filter, and test
# filters of every behaviour the loader must survive (see filters/test_filter.c).
set(PGR_TEST_FILTER_ROOT ${CMAKE_BINARY_DIR}/tests/filters)
foreach(variant UPPER LOWER FAIL CRASH HANG NAMES INCOMPLETE EMPTY GREEDY)
  string(TOLOWER ${variant} folder)
  add_library(testfilter_${folder} MODULE ${CMAKE_CURRENT_LIST_DIR}/filters/test_filter.c)
  pgr_target_defaults(testfilter_${folder})
  target_include_directories(testfilter_${folder} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(testfilter_${folder} PRIVATE ${variant})
  set_target_properties(testfilter_${folder} PROPERTIES
    PREFIX "" OUTPUT_NAME "RTF2TXT" C_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${PGR_TEST_FILTER_ROOT}/${folder})
  add_dependencies(test_text testfilter_${folder})
endforeach()
add_dependencies(test_text pgr-filter-host pdf2txt xls2txt ooxml2txt odf2txt epub2txt rtf2txt)
target_compile_definitions(test_text PRIVATE
  PGR_TEST_FILTER_ROOT="${PGR_TEST_FILTER_ROOT}/"
  PGR_FILTER_HOST="$<TARGET_FILE:pgr-filter-host>"
  PGR_PROGRAM_FILTER_DIR="$<TARGET_FILE_DIR:pdf2txt>/")
# The text search looks into archives written at run time.
target_sources(test_text PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/core/archive/archive_fixtures.cpp)
