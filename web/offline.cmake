# Writes the site's service worker (SITE/sw.js) from TEMPLATE: the list of the site's files
# (LIST, a file of paths in SITE, one a line, "./" for the folder's own page) and a version made
# from their contents. An unchanged site keeps the same sw.js, byte for byte.
#   cmake -DSITE=... -DTEMPLATE=.../sw.js.in -DLIST=.../site-files.txt -P offline.cmake
file(STRINGS ${LIST} FILES)
set(digests "")
set(quoted "")
foreach(file ${FILES})
  list(APPEND quoted "\"${file}\"")
  if(file STREQUAL "./")
    continue()
  endif()
  if(NOT EXISTS ${SITE}/${file})
    message(FATAL_ERROR "the site lacks ${file}")
  endif()
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests "${file} ${digest}\n")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 SITE_VERSION)
list(JOIN quoted ",\n  " SITE_FILES)
set(SITE_FILES "\n  ${SITE_FILES},\n")
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
