# The object files of every target of the build, one path a line, in
# <build>/object-files.txt: the namespaces test (tests/readme) reads exactly these, so that
# objects an earlier configuration left in the build folder count for nothing. The list is
# written once every folder has added its targets.
function(vexa_write_object_list output)
  set(objects)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        list(APPEND objects "$<TARGET_OBJECTS:${target}>")
      endif()
    endforeach()
  endwhile()
  file(GENERATE OUTPUT ${output} CONTENT "$<JOIN:${objects},\n>\n")
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}
               CALL vexa_write_object_list ${CMAKE_BINARY_DIR}/object-files.txt)
