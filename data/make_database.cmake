# Creates one database file of the app folder from its schema, only when the
# file does not exist: an existing database is the user's catalogue and is
# never replaced. A newer schema reaches it through the versioned upgrade
# the program runs when it opens the database.
#   cmake -DSQLITE3=<sqlite3> -DSCHEMA=<file.sql> -DOUT=<file.DB> -P make_database.cmake
foreach(var SQLITE3 SCHEMA OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_database.cmake: ${var} is not set")
  endif()
endforeach()
if(EXISTS "${OUT}")
  return()
endif()
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
# Made under a temporary name and renamed: a stopped build leaves no half
# database that a later build would take for the user's.
set(tmp "${OUT}.new")
file(REMOVE "${tmp}")
execute_process(COMMAND "${SQLITE3}" -bail "${tmp}" ".read ${SCHEMA}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${tmp}")
  message(FATAL_ERROR "make_database.cmake: ${SCHEMA} failed (${rc})")
endif()
file(RENAME "${tmp}" "${OUT}")
