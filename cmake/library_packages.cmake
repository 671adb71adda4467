# The Debian packages once libqzt is built: the runtime library libqzt1 (libqzt.so.1, with its
# shlibs and symbols files and an ldconfig trigger), the development package libqzt-dev (the
# header, the development link, the static library, qzt.pc, the CMake package and libqzt(3)),
# and the programs' package mirtal-tools with everything else (components mirtal-tools and
# desktop); included by cmake/install.cmake before CPack.
# The desktop integration (component desktop: the GdkPixbuf and Qt loaders, the MIME type, the
# thumbnailer and the magic fragment) goes into the programs' package: the two components make
# the group "programs", packaged as mirtal-tools.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL mirtal-tools desktop libqzt libqzt-dev)
include(CPackComponent)
cpack_add_component_group(programs)
cpack_add_component(mirtal-tools GROUP programs)
cpack_add_component(desktop GROUP programs)
cpack_add_component(libqzt)
cpack_add_component(libqzt-dev)
set(qzt_soversion 1)
set(qzt_package libqzt${qzt_soversion})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME mirtal-tools)
set(CPACK_DEBIAN_LIBQZT_PACKAGE_NAME ${qzt_package})
set(CPACK_DEBIAN_LIBQZT-DEV_PACKAGE_NAME libqzt-dev)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION tex)
set(CPACK_DEBIAN_LIBQZT_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBQZT-DEV_PACKAGE_SECTION libdevel)
# Each package's description starts with its own synopsis line, so the project's summary is
# not put in front of it.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${MIRTAL_PACKAGE_SUMMARY}\n${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_LIBQZT_DESCRIPTION [=[
QZT compressed bitmaps: shared library
libqzt reads and writes QZT files, the lossless compressed form of Windows
BMP pictures that the qzt program of the mirtal tools makes, and the
picture information they carry.

This package holds the shared library.]=])
set(CPACK_DEBIAN_LIBQZT-DEV_DESCRIPTION [=[
QZT compressed bitmaps: development files
libqzt reads and writes QZT files, the lossless compressed form of Windows
BMP pictures that the qzt program of the mirtal tools makes, and the
picture information they carry.

This package holds the C header qzt.h, the static library, the pkg-config
file qzt.pc, the CMake package (qzt::qzt, qzt::qzt_static) and the manual
page libqzt(3).]=])
set(CPACK_DEBIAN_LIBQZT-DEV_PACKAGE_DEPENDS "${qzt_package} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_LIBQZT-DEV_PACKAGE_SHLIBDEPS OFF)
# dpkg-shlibdeps finds libqzt.so.1 in the library's own staging folder; the dependency on the
# library package is then named here (the shlibs file below says the same).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/libqzt${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

# The programs' package depends on libqzt1 of the same version when one of its binaries links
# the shared library (the desktop loaders): dpkg-shlibdeps names no package for a library it
# finds in the private folder above.
function(mirtal_links_shared_qzt dir out)
  set(${out} FALSE PARENT_SCOPE)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(libs MATCHES "(^|;)(qzt_shared|qzt::qzt)(;|$)")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    if(NOT sub MATCHES "/(tests|bench|libqzt)(/|$)")
      mirtal_links_shared_qzt(${sub} found)
      if(found)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
endfunction()
mirtal_links_shared_qzt(${PROJECT_SOURCE_DIR} programs_link_qzt)
if(programs_link_qzt)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${qzt_package} (= ${PROJECT_VERSION})")
endif()

# The library package's control files: shlibs, a symbols file listing every exported name at
# the version that brought it, and the trigger that runs ldconfig (no maintainer script).
set(control ${CMAKE_BINARY_DIR}/package/libqzt-control)
file(MAKE_DIRECTORY ${control})
file(WRITE ${control}/shlibs "libqzt ${qzt_soversion} ${qzt_package} (>= ${PROJECT_VERSION})\n")
file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
add_custom_command(OUTPUT ${control}/symbols
  COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:qzt_shared> -DNM=${CMAKE_NM}
          -DPACKAGE=${qzt_package} -DDEV_PACKAGE=libqzt-dev -DVERSION=${PROJECT_VERSION}
          -DOUT=${control}/symbols
          -P ${PROJECT_SOURCE_DIR}/cmake/library_symbols.cmake
  DEPENDS qzt_shared ${PROJECT_SOURCE_DIR}/cmake/library_symbols.cmake VERBATIM)
add_custom_target(mirtal_libqzt_symbols ALL DEPENDS ${control}/symbols)
set(CPACK_DEBIAN_LIBQZT_PACKAGE_CONTROL_EXTRA
  ${control}/shlibs ${control}/symbols ${control}/triggers
  ${CMAKE_BINARY_DIR}/package/no-maintainer-scripts/postinst
  ${CMAKE_BINARY_DIR}/package/no-maintainer-scripts/postrm)
set(CPACK_DEBIAN_LIBQZT-DEV_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/package/no-maintainer-scripts/postinst
  ${CMAKE_BINARY_DIR}/package/no-maintainer-scripts/postrm)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_CONTROL_EXTRA ${CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA})

# The library's lintian overrides, each with its reason.
install(FILES doc/libqzt1.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${qzt_package} COMPONENT libqzt)
# Each package carries the copyright file and the changelog in its own documentation folder.
foreach(component libqzt libqzt-dev)
  if(component STREQUAL "libqzt")
    set(name ${qzt_package})
  else()
    set(name ${component})
  endif()
  install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component})
  install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name}
          COMPONENT ${component})
endforeach()
