# Refuses a system call on files or folders made directly in the core outside
# core/platform/: such calls go through the seam there (sys::..., FileHandle,
# DirReader), where tests can make them fail. Run as:
#   cmake -DCORE_DIR=<core> -P check_raw_calls.cmake
# The calls are those of the seam; a call is written with its global
# qualifier (::fstat) in this code, and the folder-listing calls have names of
# their own, so member functions of the same name are never taken for them.
set(seam_calls open openat read pread write pwrite fstat fstatat stat lstat ftruncate
    unlink unlinkat rename renameat renameat2 mkdir mkdirat mkdtemp rmdir statvfs getdents64)
set(listing_calls opendir fdopendir readdir scandir)
list(JOIN seam_calls "|" seam)
list(JOIN listing_calls "|" listing)
set(pattern "(^|[^A-Za-z0-9_.>:])(::(${seam})|(::)?(${listing}))[ \t]*\\(")

set(faults "")
file(GLOB_RECURSE files RELATIVE ${CORE_DIR} ${CORE_DIR}/*.cpp ${CORE_DIR}/*.h)
foreach(rel IN LISTS files)
  if(rel MATCHES "^platform/")
    continue()
  endif()
  file(READ ${CORE_DIR}/${rel} content)
  if(NOT content MATCHES "${pattern}")
    continue()
  endif()
  # One list element per line, numbered from 1 (brackets would hold lines
  # together in a list, so they are stood in for too).
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REPLACE "[" "<open>" content "${content}")
  string(REPLACE "]" "<close>" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    # A comment that names a call is no call.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "${pattern}")
      string(STRIP "${code}" code)
      string(REPLACE "<semicolon>" ";" code "${code}")
      string(REPLACE "<open>" "[" code "${code}")
      string(REPLACE "<close>" "]" code "${code}")
      string(APPEND faults "\n  core/${rel}:${number}: ${code}")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "System calls outside core/platform/ (use sys::, FileHandle or DirReader there):${faults}")
endif()
