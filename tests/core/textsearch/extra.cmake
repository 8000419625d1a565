# test_textsearch finds documents by their text through the PDF filter and the
# helper process that runs it.
add_dependencies(test_textsearch pgr-filter-host pdf2txt)
target_compile_definitions(test_textsearch PRIVATE
  PGR_FILTER_HOST="$<TARGET_FILE:pgr-filter-host>"
  PGR_PROGRAM_FILTER_DIR="$<TARGET_FILE_DIR:pdf2txt>/")
