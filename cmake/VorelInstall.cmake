# What `cmake --install` puts into a prefix, by component (LIBDIR is lib/x86_64-linux-gnu on
# Debian, see the top CMakeLists.txt); cmake/VorelDebian.cmake makes a Debian package of each (the Windows
# zip, `cpack -G ZIP`, is made in cmake/VorelWindowsPackage.cmake):
#   programs  bin/VorelAvSvc, bin/vorelav and their manual pages
#   runtime   LIBDIR/libvorelav-client.so.0 (and the file it names)
#   dev       LIBDIR/libvorelav-client.so and LIBDIR/libvorelav-client.a,
#             include/vorelav/{client,protocol}/...  the client's public headers (namespace vorelav only),
#             LIBDIR/cmake/VorelAv/  find_package(VorelAv CONFIG): VorelAv::client (shared),
#             VorelAv::client_static, and LIBDIR/pkgconfig/vorelav-client.pc
#   python    lib/python3/dist-packages/vorelav (python/CMakeLists.txt)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The package's version is the project's.
set(VOREL_PACKAGE_VERSION ${PROJECT_VERSION})
string(REGEX MATCH "^[0-9]+" VOREL_PACKAGE_SOVERSION ${VOREL_PACKAGE_VERSION})

install(TARGETS VorelAvSvc vorelav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

# The installed client library is self-contained: the client's objects with those of the system
# layer it speaks through (ipc, buffers, platform), as a shared library and as a static archive.
set(vorel_client_objects
  $<TARGET_OBJECTS:client> $<TARGET_OBJECTS:ipc> $<TARGET_OBJECTS:buffers> $<TARGET_OBJECTS:blockalloc>
  $<TARGET_OBJECTS:platform>)
add_library(vorelav_client SHARED ${vorel_client_objects})
add_library(vorelav_client_static STATIC ${vorel_client_objects})
set_target_properties(vorelav_client PROPERTIES
  OUTPUT_NAME vorelav-client EXPORT_NAME client
  VERSION ${VOREL_PACKAGE_VERSION} SOVERSION ${VOREL_PACKAGE_SOVERSION}
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set_target_properties(vorelav_client_static PROPERTIES
  OUTPUT_NAME vorelav-client EXPORT_NAME client_static
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
# The system libraries are the platform layer's: the other objects call the system through it.
get_target_property(vorel_client_system_libs platform INTERFACE_LINK_LIBRARIES)
target_link_libraries(vorelav_client PRIVATE ${vorel_client_system_libs})
target_link_libraries(vorelav_client_static INTERFACE ${vorel_client_system_libs})
# Consumers write #include <vorelav/client/AvClient.h>; the headers include each other from
# include/vorelav.
foreach(target vorelav_client vorelav_client_static)
  target_include_directories(${target} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vorelav>)
endforeach()

# Windows has the static library alone: a DLL of the client would need the C++ run-time's DLLs
# beside it, and the package's CMake file makes VorelAv::client the static one there.
set(vorel_installed_clients vorelav_client vorelav_client_static)
if(WIN32)
  set(vorel_installed_clients vorelav_client_static)
endif()
install(TARGETS ${vorel_installed_clients} EXPORT VorelAvTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# `cmake --install --strip` (and cpack) strip the programs and the shared library; the static
# archive keeps its symbols and loses only its debug sections, as Debian strips archives.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --enable-deterministic-archives
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:vorelav_client_static>\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT dev)
# The public headers (VOREL_CLIENT_PUBLIC_HEADERS, from client/CMakeLists.txt).
foreach(header ${VOREL_CLIENT_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorelav/${folder} COMPONENT dev)
endforeach()

set(vorel_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VorelAv)
install(EXPORT VorelAvTargets NAMESPACE VorelAv:: DESTINATION ${vorel_cmake_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VorelAvConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VorelAvConfig.cmake INSTALL_DESTINATION ${vorel_cmake_dir} PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VorelAvConfigVersion.cmake
  VERSION ${VOREL_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VorelAvConfig.cmake ${PROJECT_BINARY_DIR}/VorelAvConfigVersion.cmake
  DESTINATION ${vorel_cmake_dir} COMPONENT dev)

# pkg-config: relocatable, the prefix found from the file's own place.
file(RELATIVE_PATH VOREL_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vorelav-client.pc.in ${PROJECT_BINARY_DIR}/vorelav-client.pc @ONLY)
if(NOT WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/vorelav-client.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()

# cpack -G DEB (run in the build folder): the Debian packages of cmake/VorelDebian.cmake, one per
# component. A project that builds this tree as its subproject packages itself.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
# Whoever builds packages for others gives their own address.
set(VOREL_PACKAGE_MAINTAINER "VorelAvSvc developers <packages@vorelav.example>" CACHE STRING
  "Maintainer of the packages built with cpack: Name <address>")
set(CPACK_PACKAGE_NAME vorelav)
set(CPACK_PACKAGE_VERSION ${VOREL_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "VorelAvSvc developers")
# Windows: a zip of its own (cpack -G ZIP), with the relink kit and the licence texts.
if(WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/VorelWindowsPackage.cmake)
  return()
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Out-of-process media decoding service, its vorelav tool and C++ client library")
set(CPACK_PACKAGE_CONTACT "${VOREL_PACKAGE_MAINTAINER}")
if(NOT WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/VorelDebian.cmake)
endif()
include(CPack)
