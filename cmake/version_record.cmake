# The executable's version record, defined once. Every build that carries a
# record takes its values from here.
# The file version is the project's (project() in CMakeLists.txt). The
# release is the top entry of packaging/changelog: it must name that version,
# and its date dates the manual page.
set(VEXLO_FILE_VERSION "${PROJECT_VERSION}")
file(READ "${PROJECT_SOURCE_DIR}/packaging/changelog" changelog)
if(NOT changelog MATCHES "^vexlo \\(([^)]+)\\)" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog must begin with the release of version ${PROJECT_VERSION}")
endif()
# The first trailer line: " -- Name <address>  Sat, 12 Dec 2026 12:00:00 +0000".
if(NOT changelog MATCHES "\n -- [^\n]*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog's top entry has no trailer line with its date")
endif()
set(release_day "${CMAKE_MATCH_1}")
set(release_year "${CMAKE_MATCH_3}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" release_month)
math(EXPR release_month "${release_month} + 1")
if(release_month EQUAL 0)
  message(FATAL_ERROR "packaging/changelog's top entry has no month in its date")
endif()
string(LENGTH "${release_day}" day_digits)
if(day_digits EQUAL 1)
  set(release_day "0${release_day}")
endif()
if(release_month LESS 10)
  set(release_month "0${release_month}")
endif()
set(VEXLO_RELEASE_DATE "${release_year}-${release_month}-${release_day}")
set(VEXLO_PRODUCT_VERSION "1.0.0.0")
set(VEXLO_COMMENTS "Vexlo copies parameters from one file to another")
set(VEXLO_FILE_DESCRIPTION "Vexlo")
set(VEXLO_INTERNAL_NAME "Vexlo")
set(VEXLO_COMPANY_NAME "The Vexlo developers")
set(VEXLO_LEGAL_COPYRIGHT "Copyright (C) 2026 The Vexlo developers")
set(VEXLO_PRODUCT_NAME "Vexlo")
set(VEXLO_ORIGINAL_FILENAME "vexlo")

# The file the record names: the executable's own name on each system.
if(WIN32)
  set(VEXLO_ORIGINAL_FILENAME "Vexlo.exe")
endif()
set(VEXLO_ORIGINAL_FILENAME_WINDOWS "Vexlo.exe")

# The version resource's fixed fields want the numbers comma-separated.
string(REPLACE "." "," VEXLO_FILE_VERSION_NUMBERS "${VEXLO_FILE_VERSION}")
string(REPLACE "." "," VEXLO_PRODUCT_VERSION_NUMBERS "${VEXLO_PRODUCT_VERSION}")
