# Debian's hardening flags for the native build that is installed and packaged: what
# dpkg-buildflags gives with DEB_BUILD_MAINT_OPTIONS=hardening=+all (stack protector, format
# checks, _FORTIFY_SOURCE, full RELRO with BIND_NOW), and position-independent executables.
# The optimisation and debug flags stay the build type's. The sanitizer, thread-sanitizer and
# fuzzing builds bring their own instrumentation and are left as they are.
option(MIRTAL_HARDENING "Build with Debian's hardening flags (native builds without sanitizers)" ON)

if(MIRTAL_HARDENING AND NOT (WIN32 OR MIRTAL_SANITIZE OR MIRTAL_TSAN OR MIRTAL_FUZZ))
  find_program(MIRTAL_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT MIRTAL_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "MIRTAL_HARDENING needs dpkg-buildflags (Debian dpkg-dev), or -DMIRTAL_HARDENING=OFF")
  endif()
  # flag kinds -> the flags of that kind that harden (the build type keeps -O and -g; the path
  # maps of a package build do not belong in a developer's build)
  function(mirtal_buildflags kind out)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${MIRTAL_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
    set(${out} ${flags} PARENT_SCOPE)
  endfunction()
  mirtal_buildflags(CPPFLAGS hardening_cppflags)
  mirtal_buildflags(CXXFLAGS hardening_cflags)
  mirtal_buildflags(LDFLAGS hardening_ldflags)
  # _FORTIFY_SOURCE works only with optimisation: a Debug build goes without it.
  foreach(flag ${hardening_cppflags})
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  add_compile_options(${hardening_cflags})
  add_link_options(${hardening_ldflags})
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  list(JOIN hardening_cppflags " " shown)
  string(APPEND shown " ${hardening_cflags} ${hardening_ldflags}")
  string(REPLACE ";" " " shown "${shown}")
  message(STATUS "Hardening flags: ${shown}, PIE")
endif()
