# The Debian packages that `cpack -G DEB` makes in the build folder, one per install component,
# split as Debian splits a library and its programs:
#   libvorelav-client0      (runtime)   the client library, named after its soname
#   libvorelav-client-dev   (dev)       headers, the .so link, the static archive, CMake and
#                                       pkg-config files
#   vorelav                 (programs)  the service and the tool, with their manual pages
#   python3-vorelav         (python)    the Python module
# Each has the copyright file and changelog of packaging/debian/ in /usr/share/doc/PACKAGE;
# scripts/package-check.sh runs lintian over them.
set(vorel_debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)
set(vorel_runtime_package libvorelav-client${VOREL_PACKAGE_SOVERSION})
set(vorel_packages
  runtime ${vorel_runtime_package}
  dev libvorelav-client-dev
  programs vorelav
  python python3-vorelav)

# The changelog's newest entry is this version: the packages' version is the project's.
file(STRINGS ${vorel_debian_dir}/changelog vorel_changelog_top LIMIT_COUNT 1)
if(NOT vorel_changelog_top MATCHES "^vorelav \\(${VOREL_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins with '${vorel_changelog_top}': "
    "give it an entry for version ${VOREL_PACKAGE_VERSION} first")
endif()

# Manual pages and the changelog, compressed as Debian installs them (gzip -9, no name or time
# inside, so that a rebuild makes the same bytes).
find_program(VOREL_GZIP gzip REQUIRED)
set(vorel_packaging_out ${PROJECT_BINARY_DIR}/packaging)
set(vorel_gzipped)
foreach(source host/tool/vorelav.1 service/VorelAvSvc.1 packaging/debian/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${vorel_packaging_out}/${name}.gz
    COMMAND ${VOREL_GZIP} -9n < ${PROJECT_SOURCE_DIR}/${source} > ${vorel_packaging_out}/${name}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND vorel_gzipped ${vorel_packaging_out}/${name}.gz)
endforeach()
add_custom_target(vorel_packaging_files ALL DEPENDS ${vorel_gzipped})
install(FILES ${vorel_packaging_out}/vorelav.1.gz ${vorel_packaging_out}/VorelAvSvc.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev programs python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the files link, as dpkg-shlibdeps finds them, and the client library's shlibs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(vorel_same_version "(= ${VOREL_PACKAGE_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${vorel_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The library starts the service of the vorelav package (/usr/bin/VorelAvSvc) and speaks its
# protocol: the same version.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "vorelav ${vorel_same_version}")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "client library of the VorelAvSvc media decoding service
VorelAvSvc decodes media files in a process of its own, with the FFmpeg
libraries, and hands video frames and audio to its host through shared
memory, so that a file that crashes or hangs a decoder never takes the host
with it.
.
This package holds the shared library with which a C++ host starts the
service, sends it commands and reads the frames and audio it delivers. The
library contains no FFmpeg code.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvorelav-client-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${vorel_runtime_package} ${vorel_same_version}")
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files of the VorelAvSvc client library
VorelAvSvc decodes media files in a process of its own, with the FFmpeg
libraries, and hands video frames and audio to its host through shared
memory.
.
This package holds what a C++ host is built with: the client's headers
(vorelav/client/AvClient.h and the protocol's constants), the link to the
shared library, the static archive, the CMake package VorelAv
(find_package(VorelAv CONFIG): VorelAv::client, VorelAv::client_static) and
the pkg-config file vorelav-client.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME vorelav)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "out-of-process media decoding service and its command-line tool
VorelAvSvc decodes media files with the FFmpeg libraries in a process of its
own and hands video frames (24-bit BGR or 32-bit BGRA) and the audio track
(16-bit samples) to the host that started it, through one pipe and a shared
memory region. Frames are numbered by time or by picture, fetched at random
or decoded ahead.
.
The vorelav tool runs the service on a file: it prints the file's
properties, writes frames as PNG or BMP images and the audio as a WAV file,
and measures the service's speed.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vorelav)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11), python3-numpy, vorelav ${vorel_same_version}")
# vorelav.dask, which runs the readers on a Dask cluster.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-distributed, python3-pandas")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python module of the VorelAvSvc media decoding service
VorelAvSvc decodes media files with the FFmpeg libraries in a process of its
own and hands video frames and audio to its host through shared memory.
.
The module vorelav reads a file's frames as numpy arrays through a service
of its own (vorelav.VideoReader: by index, in batches or in order, decoded
ahead) and its audio as 16-bit samples; vorelav.dask runs such readers on a
Dask cluster.")

# Per package: the copyright file, the changelog, lintian's overrides where a package has any,
# and the control files (the library's ldconfig trigger, the Python module's byte-compiling).
while(vorel_packages)
  list(POP_FRONT vorel_packages component package)
  string(TOUPPER ${component} upper)
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES ${vorel_debian_dir}/copyright ${vorel_packaging_out}/changelog.gz DESTINATION ${doc}
    COMPONENT ${component})
  if(EXISTS ${vorel_debian_dir}/${package}.lintian-overrides)
    install(FILES ${vorel_debian_dir}/${package}.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
      RENAME ${package} COMPONENT ${component})
  endif()
  set(controls)
  foreach(control triggers postinst prerm)
    if(EXISTS ${vorel_debian_dir}/${package}.${control})
      configure_file(${vorel_debian_dir}/${package}.${control} ${vorel_packaging_out}/${package}/${control} COPYONLY)
      list(APPEND controls ${vorel_packaging_out}/${package}/${control})
    endif()
  endforeach()
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${controls})
endwhile()
