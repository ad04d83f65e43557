# Packs the site folder SITE as the zip ARCHIVE, with the site's files at the archive's top.
#   cmake -DSITE=... -DARCHIVE=.../vexa-lab-web.zip -P dist.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SITE} ${SITE}/*)
list(SORT files)
file(REMOVE ${ARCHIVE})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ARCHIVE} --format=zip -- ${files}
                WORKING_DIRECTORY ${SITE} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the site could not be packed as ${ARCHIVE}")
endif()
