# Puts the freshly assembled site STAGING in the place of the site folder SITE: two renames, so
# that the folder is missing only between them, never half made.
#   cmake -DSITE=.../web -DSTAGING=.../web.new -P publish.cmake
file(REMOVE_RECURSE ${SITE}.old)
if(EXISTS ${SITE})
  file(RENAME ${SITE} ${SITE}.old)
endif()
file(RENAME ${STAGING} ${SITE})
file(REMOVE_RECURSE ${SITE}.old)
