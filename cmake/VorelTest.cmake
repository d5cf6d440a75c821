include(GoogleTest)

# vorel_add_test(NAME SOURCES ... LIBS ... [TIMEOUT seconds] [LABELS ...] [LABELLED_CASES filter])
# One GoogleTest executable; each test case becomes a ctest test bounded in time,
# so that a hang fails the run instead of stalling it. With LABELLED_CASES (a GoogleTest filter,
# patterns separated by ':') only the cases it matches carry the LABELS.
function(vorel_add_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT;LABELLED_CASES" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # Windows executables cannot be listed at build time: scripts/wine-test.sh runs them.
  if(WIN32)
    return()
  endif()
  if(T_LABELLED_CASES)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST TEST_FILTER "${T_LABELLED_CASES}"
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST TEST_FILTER "-${T_LABELLED_CASES}"
      PROPERTIES TIMEOUT ${T_TIMEOUT})
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  endif()
endfunction()

# vorel_folder_tests(NAME LIBS ... [TIMEOUT s] [LABELS ...] [LABELLED_CASES filter]): one test
# executable NAME from every tests/*_test.cpp of the calling folder, linked with LIBS.
# NAME_TARGETS names the executables made, for the caller.
function(vorel_folder_tests name)
  cmake_parse_arguments(T "" "TIMEOUT;LABELLED_CASES" "LIBS;LABELS" ${ARGN})
  # Tests of one system's behaviour alone (signals, /proc, other users) sit in tests/posix or
  # tests/win32.
  vorel_system_sources(sources DIR tests PATTERN *_test.cpp)
  # Windows: one executable per source (NAME.<source>), so that a source that does not build for
  # Windows keeps none of the others from running under Wine.
  set(targets)
  if(NOT BUILD_TESTING)
    # No test executables: callers that add dependencies to NAME_TARGETS add none.
  elseif(WIN32)
    foreach(source ${sources})
      get_filename_component(stem ${source} NAME_WE)
      vorel_add_test(${name}.${stem} SOURCES ${source} LIBS ${T_LIBS})
      list(APPEND targets ${name}.${stem})
    endforeach()
  elseif(sources)
    vorel_add_test(${name} SOURCES ${sources} LIBS ${T_LIBS} TIMEOUT ${T_TIMEOUT} LABELS ${T_LABELS}
      LABELLED_CASES "${T_LABELLED_CASES}")
    set(targets ${name})
  endif()
  set(${name}_TARGETS ${targets} PARENT_SCOPE)
endfunction()
