# FFmpeg's libraries, at least those of FFmpeg 5.1, found with pkg-config. Each becomes an
# imported target PkgConfig::FFMPEG_<NAME> (PkgConfig::FFMPEG_AVCODEC, ...). A library that is
# missing or older stops the configuration with a message that names it, its version and what to
# install.
# The Windows build's relink kit (packaging/windows/relink) includes this file too.
if(WIN32)
  # FFmpeg for Windows: static libraries installed by scripts/setup-ffmpeg-win.sh, which prints
  # their prefix. Debian packages none, so the cross build needs it.
  set(VOREL_FFMPEG_PREFIX "" CACHE PATH "Prefix of the static FFmpeg libraries for Windows")
  if(NOT EXISTS "${VOREL_FFMPEG_PREFIX}/lib/pkgconfig/libavformat.pc")
    message(FATAL_ERROR "The Windows build needs FFmpeg for Windows: configure with "
      "-DVOREL_FFMPEG_PREFIX=$(bash scripts/setup-ffmpeg-win.sh)")
  endif()
  set(ENV{PKG_CONFIG_LIBDIR} "${VOREL_FFMPEG_PREFIX}/lib/pkgconfig:$ENV{PKG_CONFIG_LIBDIR}")
  # The prefix is a root of its own, so that the libraries pkg-config names are found there.
  list(APPEND CMAKE_FIND_ROOT_PATH ${VOREL_FFMPEG_PREFIX})
endif()
set(vorel_ffmpeg_minimum
  libavformat 59.27.100
  libavcodec 59.37.100
  libavutil 57.28.100
  libswscale 6.7.100
  libswresample 4.7.100)
set(vorel_ffmpeg_problems "")
while(vorel_ffmpeg_minimum)
  list(POP_FRONT vorel_ffmpeg_minimum module minimum)
  string(TOUPPER ${module} name)
  string(REGEX REPLACE "^LIB" "FFMPEG_" prefix ${name})
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    string(APPEND vorel_ffmpeg_problems "\n  ${module}: not found (Debian: apt-get install ${module}-dev)")
  elseif(${prefix}_VERSION VERSION_LESS minimum)
    string(APPEND vorel_ffmpeg_problems "\n  ${module}: ${${prefix}_VERSION} is older than ${minimum}")
  endif()
endwhile()
if(vorel_ffmpeg_problems)
  message(FATAL_ERROR "FFmpeg 5.1 or newer is needed, with its development files:${vorel_ffmpeg_problems}\n"
    "(bash scripts/setup.sh installs them on Debian 12; elsewhere set PKG_CONFIG_PATH to an FFmpeg "
    "5.1 build)")
endif()
