# Adds every direct subfolder of DIR that has a CMakeLists.txt, in name order.
function(zel_add_subdirectories dir)
  file(GLOB children RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(sub ${child} DIRECTORY)
    add_subdirectory(${dir}/${sub})
  endforeach()
endfunction()

# Links the whole notification library core plus what tests need.
function(zel_link_core target)
  target_link_libraries(${target} PRIVATE zelnotify_core)
endfunction()

# A companion library that the notification library core links against.
# Call it from the library's own CMakeLists.txt after add_library().
function(zel_core_depends target)
  set_property(GLOBAL APPEND PROPERTY ZEL_CORE_DEPS ${target})
endfunction()
