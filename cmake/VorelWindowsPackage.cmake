# The Windows package, `cpack -G ZIP` in the Windows build folder: one folder to unpack anywhere.
#   bin/VorelAvSvc.exe, bin/vorelav.exe   the service and the tool (FFmpeg and the C and C++
#                                         run-times linked in statically: nothing else to copy)
#   lib/libvorelav-client.a, include/vorelav/, lib/cmake/VorelAv/
#                                         the client as a static library, its headers, its CMake package
#   README-Windows.txt                    using it, and what FFmpeg's licence asks of whoever passes it on
#   licenses/                             the licence texts of what the executables contain
#   relink/                               the executables' own objects and this tree's archives, with a
#                                         CMake project that links them again against another FFmpeg
# Included by VorelInstall.cmake after the files every system installs and the package's name.

# The relink kit: the archives of this tree that the two executables link, exported as imported
# targets (VorelAvRelink::service, VorelAvRelink::host, ...) whose link interface names FFmpeg's
# pkg-config targets and the system libraries as the build does, and the executables' own objects.
# vorel_relink_closure(VAR TARGET...): the tree's own libraries the targets link, transitively.
function(vorel_relink_closure var)
  set(found ${${var}})
  foreach(target ${ARGN})
    get_target_property(direct ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(item ${direct} ${interface})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(NOT TARGET "${item}" OR item IN_LIST found)
        continue()
      endif()
      get_target_property(imported ${item} IMPORTED)
      if(imported)
        continue()
      endif()
      list(APPEND found ${item})
      vorel_relink_closure(found ${item})
    endforeach()
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

set(vorel_relinked VorelAvSvc vorelav)
set(vorel_relink_libraries "")
vorel_relink_closure(vorel_relink_libraries ${vorel_relinked})
install(TARGETS ${vorel_relink_libraries} EXPORT VorelAvRelink ARCHIVE DESTINATION relink/lib)
install(EXPORT VorelAvRelink NAMESPACE VorelAvRelink:: DESTINATION relink/lib/cmake)
foreach(executable ${vorel_relinked})
  install(FILES $<TARGET_OBJECTS:${executable}> DESTINATION relink/obj/${executable})
endforeach()
# The kit's project, the FFmpeg lookup the build uses, the cross toolchain and FFmpeg's recipe.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/relink/CMakeLists.txt
  ${PROJECT_SOURCE_DIR}/cmake/VorelFFmpeg.cmake ${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
  ${PROJECT_SOURCE_DIR}/scripts/setup-ffmpeg-win.sh
  DESTINATION relink)
# Archives and objects without their debugging sections (the client's too): they link the same
# and are a fraction of the size.
install(CODE "
  set(vorel_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(GLOB_RECURSE vorel_relink_files \"\${vorel_root}/relink/lib/*.a\" \"\${vorel_root}/relink/obj/*\"
    \"\${vorel_root}/${CMAKE_INSTALL_LIBDIR}/*.a\")
  foreach(file \${vorel_relink_files})
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

# The FFmpeg linked in, as its own version text names it ("5.1.9-0+deb12u1": upstream and
# Debian's revision), for the README's account of its source.
file(STRINGS "${VOREL_FFMPEG_PREFIX}/include/libavutil/ffversion.h" vorel_ffmpeg_version_line
  REGEX "#define FFMPEG_VERSION ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" VOREL_FFMPEG_VERSION "${vorel_ffmpeg_version_line}")
# Debian's version of the source package adds its epoch, which scripts/setup-ffmpeg-win.sh keeps
# in the prefix's name ("7_5.1.9-0+deb12u1-<options hash>").
get_filename_component(vorel_ffmpeg_prefix_name "${VOREL_FFMPEG_PREFIX}" NAME)
set(VOREL_FFMPEG_DEBIAN_VERSION ${VOREL_FFMPEG_VERSION})
if(vorel_ffmpeg_prefix_name MATCHES "^([0-9]+)_")
  set(VOREL_FFMPEG_DEBIAN_VERSION ${CMAKE_MATCH_1}:${VOREL_FFMPEG_VERSION})
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README-Windows.txt.in
  ${PROJECT_BINARY_DIR}/README-Windows.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README-Windows.txt DESTINATION .)

# Licence texts, from the build machine's Debian packages of what is linked in: FFmpeg (LGPL 2.1
# or later, and the notices of its files), the mingw-w64 run-time and winpthreads, the GCC
# run-time libraries (GPL with the run-time library exception), zlib.
set(vorel_licenses
  FFmpeg-LGPL-2.1.txt /usr/share/common-licenses/LGPL-2.1
  FFmpeg-copyright.txt /usr/share/doc/libavcodec59/copyright
  mingw-w64-copyright.txt /usr/share/doc/mingw-w64-x86-64-dev/copyright
  gcc-runtime-copyright.txt /usr/share/doc/gcc-mingw-w64-base/copyright
  zlib-copyright.txt /usr/share/doc/libz-mingw-w64/copyright)
while(vorel_licenses)
  list(POP_FRONT vorel_licenses name source)
  if(EXISTS ${source})
    install(FILES ${source} DESTINATION licenses RENAME ${name})
  else()
    message(WARNING "The Windows package will lack ${name}: ${source} is missing")
  endif()
endwhile()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME vorelav-${VOREL_PACKAGE_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
