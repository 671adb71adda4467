# Install layout and packages.
#
# Natively: vandro and lumsen go to bin/; qzt and the plug-ins it loads go to one private folder
# (lib/mirtal-tools/), because qzt looks for plug-ins beside its own file, and bin/qzt is a
# relative symbolic link to it (the program's own path is read through /proc/self/exe, which
# names the link's target). The Win32 build is flat: the .exe files, the plug-in DLLs and the
# README in one folder, as a zip.
set(CMAKE_INSTALL_DOCDIR share/doc/mirtal-tools CACHE PATH "Documentation folder")
include(GNUInstallDirs)

set(MIRTAL_PLUGIN_TARGETS "")
get_property(MIRTAL_PLUGIN_TARGETS GLOBAL PROPERTY MIRTAL_PLUGIN_TARGETS)

if(WIN32)
  install(TARGETS vandro qzt lumsen RUNTIME DESTINATION .)
  if(MIRTAL_PLUGIN_TARGETS)
    install(TARGETS ${MIRTAL_PLUGIN_TARGETS} RUNTIME DESTINATION . LIBRARY DESTINATION .)
  endif()
  install(FILES README.md DESTINATION .)
  install(DIRECTORY examples/ DESTINATION examples OPTIONAL)
else()
  set(MIRTAL_QZT_DIR ${CMAKE_INSTALL_LIBDIR}/mirtal-tools)
  install(TARGETS vandro lumsen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS qzt RUNTIME DESTINATION ${MIRTAL_QZT_DIR})
  if(MIRTAL_PLUGIN_TARGETS)
    install(TARGETS ${MIRTAL_PLUGIN_TARGETS} LIBRARY DESTINATION ${MIRTAL_QZT_DIR})
  endif()
  file(RELATIVE_PATH qzt_link_target /${CMAKE_INSTALL_BINDIR} /${MIRTAL_QZT_DIR}/qzt)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qzt\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${qzt_link_target}\" \"\${link}\" SYMBOLIC)
    message(STATUS \"Installing: \${link} -> ${qzt_link_target}\")")
  file(GLOB MIRTAL_MAN1 ${PROJECT_SOURCE_DIR}/doc/*.1)
  file(GLOB MIRTAL_MAN5 ${PROJECT_SOURCE_DIR}/doc/*.5)
  install(FILES ${MIRTAL_MAN1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${MIRTAL_MAN5} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples OPTIONAL)
endif()

set(CPACK_PACKAGE_NAME mirtal-tools)
set(CPACK_PACKAGE_VENDOR "mirtal tools developers")
set(CPACK_PACKAGE_CONTACT "mirtal tools developers <dev@mirtal.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Printer definitions, compressed bitmaps and raw printing for the TeX driver mirtal")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vandro converts printer definitions of the TeX printer driver mirtal between binary, source and C forms; qzt compresses BMP files losslessly, converts graphics through plug-ins and writes bounding-box files; lumsen sends files to a printer as raw print jobs.")
endif()
include(CPack)
