# Installs the build into a fresh prefix: cmake -DBUILD=<dir> -DPREFIX=<dir> -P install-for-tests.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install into ${PREFIX} failed")
endif()
