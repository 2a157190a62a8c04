# Puts the shipped page text into the run folder without ever replacing one
# an author has edited there: the build keeps a copy of what it put there
# last (LAST), and a run-folder text that differs from it, or that the build
# never put there, stays as it is, with a line saying so.
#   cmake -DSRC=assets/pages/tamrix.txt -DOUT=run/tamrix.txt -DLAST=... -P page_text.cmake
if(EXISTS ${OUT})
  set(ours FALSE)
  if(EXISTS ${LAST})
    file(SHA256 ${OUT} now)
    file(SHA256 ${LAST} before)
    if(now STREQUAL before)
      set(ours TRUE)
    endif()
  endif()
  if(NOT ours)
    file(SHA256 ${SRC} shipped)
    file(SHA256 ${OUT} now)
    if(NOT now STREQUAL shipped)
      message(NOTICE "tamrix.txt: ${OUT} differs from what the build put there, so it is kept; "
                     "the shipped text is ${SRC} (delete the run folder's copy to get it back)")
      return()
    endif()
  endif()
endif()
configure_file(${SRC} ${OUT} COPYONLY)
configure_file(${SRC} ${LAST} COPYONLY)
