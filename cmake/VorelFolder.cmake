# The helpers every subsystem folder's CMakeLists.txt builds its library with.

# vorel_system_sources(VAR [DIR SUBDIR] [PATTERN GLOB]): the files of the calling folder (or of
# its subfolder SUBDIR) that match GLOB (default *.cpp), with those of its posix/ or win32/
# subfolder, whichever is the system built for. Portable code sits in the folder itself; what each
# system does its own way sits in that system's subfolder, one source per system.
function(vorel_system_sources var)
  cmake_parse_arguments(S "" "DIR;PATTERN" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(S_DIR)
    string(APPEND dir /${S_DIR})
  endif()
  if(NOT S_PATTERN)
    set(S_PATTERN *.cpp)
  endif()
  if(WIN32)
    set(os win32)
  else()
    set(os posix)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/${S_PATTERN} ${dir}/${os}/${S_PATTERN})
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# vorel_folder_library(NAME [SOURCES ...] DEPS ...): a static library of the given sources; without
# SOURCES, of the calling folder's own (vorel_system_sources).
function(vorel_folder_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT L_SOURCES)
    vorel_system_sources(L_SOURCES)
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
  # Headers are included by their folder (#include "platform/Status.h"): the tree's root is an
  # include directory of every folder's library and of whatever links it, in C++20.
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_compile_features(${name} PUBLIC cxx_std_20)
endfunction()
