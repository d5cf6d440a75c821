# Adds fuzz/ to the project for a build configured with
#   -DCMAKE_PROJECT_INCLUDE=<source>/fuzz/AddToBuild.cmake
# while the root's folder list does not name it; once it does, this adds nothing. The folder's
# list is read at the end of the root's, in the root's scope (fuzz/CMakeLists.txt therefore
# names its files by CMAKE_CURRENT_LIST_DIR).
function(vorel_add_fuzz_folder)
  if(NOT TARGET vorel_fuzz_entries)
    include(${CMAKE_SOURCE_DIR}/fuzz/CMakeLists.txt)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vorel_add_fuzz_folder)
