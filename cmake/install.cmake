# Install layout and packages.
#
# Natively: vandro and lumsen go to bin/; qzt and the plug-ins it loads go to one private folder
# (lib/mirtal-tools/), because qzt looks for plug-ins beside its own file, and bin/qzt is a
# relative symbolic link to it (the program's own path is read through /proc/self/exe, which
# names the link's target); the manual pages and the changelog are installed compressed, beside
# the copyright file. The Win32 build is flat: the .exe files, the plug-in DLLs, README.txt
# (for Windows users) and the licences (ASCII, CR LF) in one folder and the manuals as
# doc/<page>.html, as a zip (cpack) and as an installer (cmake/installer.cmake).
include(GNUInstallDirs)
# The rules here (and those of other folders that name none) belong to the programs' component,
# mirtal-tools; libqzt's name their own (libqzt, libqzt-dev), which a plain install leaves out.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME mirtal-tools)
if(TARGET qzt_shared)
  set(MIRTAL_INSTALL_COMPONENTS mirtal-tools libqzt libqzt-dev)
else()
  set(MIRTAL_INSTALL_COMPONENTS mirtal-tools)
endif()

# Our plug-ins are the loadable modules made in plugins/ (the tests' own plug-ins are not).
set(MIRTAL_PLUGIN_TARGETS "")
get_property(plugin_dir_targets DIRECTORY ${PROJECT_SOURCE_DIR}/plugins PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${plugin_dir_targets})
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "MODULE_LIBRARY")
    list(APPEND MIRTAL_PLUGIN_TARGETS ${t})
  endif()
endforeach()

# The manual pages, and the licence texts of libraries built into the plug-ins (any
# doc/*licences*.txt file; the copyright file names them).
file(GLOB MIRTAL_MAN_PAGES ${PROJECT_SOURCE_DIR}/doc/*.1 ${PROJECT_SOURCE_DIR}/doc/*.5)
if(WIN32)
  # Library pages (section 3) as HTML too; natively the library's own rules install them.
  file(GLOB library_pages ${PROJECT_SOURCE_DIR}/doc/*.3)
  list(APPEND MIRTAL_MAN_PAGES ${library_pages})
endif()
file(GLOB MIRTAL_LICENCE_FILES ${PROJECT_SOURCE_DIR}/doc/*licences*.txt)

if(WIN32)
  install(TARGETS vandro qzt lumsen RUNTIME DESTINATION .)
  if(MIRTAL_PLUGIN_TARGETS)
    install(TARGETS ${MIRTAL_PLUGIN_TARGETS} RUNTIME DESTINATION . LIBRARY DESTINATION .)
  endif()
  # Windows users get plain ASCII text files with CR LF (cmake/windows_text.cmake): README.txt
  # written for them (doc/README-windows.txt; README.md stays the source tree's), the licences,
  # and the manuals as HTML pages with their stylesheet (doc/<page>.html, doc/manual.css).
  set(package ${CMAKE_BINARY_DIR}/package)
  set(windows_texts "")
  # mirtal_windows_text(SOURCE OUTPUT [CONFIGURE] [APPEND file...]): OUTPUT (below package/)
  # made from SOURCE and the files appended to it.
  function(mirtal_windows_text source output)
    cmake_parse_arguments(T "CONFIGURE" "" "APPEND" ${ARGN})
    set(configure 0)
    if(T_CONFIGURE)
      set(configure 1)
    endif()
    string(REPLACE ";" "\\;" append "${T_APPEND}")
    add_custom_command(OUTPUT ${package}/${output}
      COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${package}/${output} -DCONFIGURE=${configure}
              -DAPPEND=${append} -DPROJECT_VERSION=${PROJECT_VERSION}
              -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
      DEPENDS ${source} ${T_APPEND} ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake VERBATIM)
    set(windows_texts ${windows_texts} ${package}/${output} PARENT_SCOPE)
  endfunction()
  # The README's part on the library only where the tree builds it.
  set(readme_parts "")
  if(TARGET qzt_shared)
    set(readme_parts APPEND ${PROJECT_SOURCE_DIR}/doc/README-windows-library.txt)
  endif()
  mirtal_windows_text(${PROJECT_SOURCE_DIR}/doc/README-windows.txt README.txt CONFIGURE ${readme_parts})
  mirtal_windows_text(${PROJECT_SOURCE_DIR}/doc/copyright copyright.txt)
  foreach(text ${MIRTAL_LICENCE_FILES})
    get_filename_component(name ${text} NAME_WE)
    mirtal_windows_text(${text} ${name}.txt)
  endforeach()
  install(FILES ${package}/README.txt ${package}/copyright.txt DESTINATION .)
  foreach(text ${MIRTAL_LICENCE_FILES})
    get_filename_component(name ${text} NAME_WE)
    install(FILES ${package}/${name}.txt DESTINATION .)
  endforeach()
  find_program(MANDOC mandoc)
  if(MANDOC)
    mirtal_windows_text(${PROJECT_SOURCE_DIR}/doc/manual.css doc/manual.css)
    set(html_pages ${package}/doc/manual.css)
    foreach(page ${MIRTAL_MAN_PAGES})
      get_filename_component(name ${page} NAME)
      set(html ${package}/html/${name}.html)
      add_custom_command(OUTPUT ${html}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${package}/html
        COMMAND ${MANDOC} -Thtml -Ostyle=manual.css ${page} > ${html}
        DEPENDS ${page} VERBATIM)
      mirtal_windows_text(${html} doc/${name}.html)
      list(APPEND html_pages ${package}/doc/${name}.html)
    endforeach()
    install(FILES ${html_pages} DESTINATION doc)
  else()
    message(WARNING "mandoc not found: the Win32 package gets no HTML manuals")
  endif()
  # The examples, without the shell scripts that make some of them; their text files (printer
  # definitions in source form, C sources) with CR LF as well.
  set(example_text_patterns *.src *.c *.h *.txt)
  set(globs "")
  set(excludes "")
  foreach(pattern ${example_text_patterns})
    list(APPEND globs ${PROJECT_SOURCE_DIR}/examples/${pattern})
    list(APPEND excludes PATTERN "${pattern}" EXCLUDE)
  endforeach()
  file(GLOB_RECURSE example_texts RELATIVE ${PROJECT_SOURCE_DIR}/examples ${globs})
  foreach(name ${example_texts})
    get_filename_component(subdir ${name} DIRECTORY)
    mirtal_windows_text(${PROJECT_SOURCE_DIR}/examples/${name} examples/${name})
    install(FILES ${package}/examples/${name} DESTINATION examples/${subdir})
  endforeach()
  install(DIRECTORY examples/ DESTINATION examples OPTIONAL PATTERN "*.sh" EXCLUDE ${excludes})
  add_custom_target(mirtal_windows_texts ALL DEPENDS ${windows_texts})
else()
  # qzt's private folder stays lib/mirtal-tools/ whatever the (multiarch) library folder.
  set(MIRTAL_QZT_DIR lib/mirtal-tools)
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
  # Manual pages and the changelog compressed (gzip -n: the same bytes on every build).
  set(gz_files "")
  foreach(doc ${MIRTAL_MAN_PAGES} ${PROJECT_SOURCE_DIR}/doc/changelog)
    get_filename_component(name ${doc} NAME)
    set(gz ${CMAKE_BINARY_DIR}/package/${name}.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
      COMMAND gzip -9nc ${doc} > ${gz}
      DEPENDS ${doc} VERBATIM)
    list(APPEND gz_files ${gz})
    if(name MATCHES "[.]([15])$")
      install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${CMAKE_MATCH_1})
    else()
      install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
    endif()
  endforeach()
  add_custom_target(mirtal_compressed_docs ALL DEPENDS ${gz_files})
  install(FILES doc/copyright README.md ${MIRTAL_LICENCE_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The guides that README.md links as doc/<name>.md, with their pictures, beside it.
  file(GLOB MIRTAL_GUIDES ${PROJECT_SOURCE_DIR}/doc/*.md ${PROJECT_SOURCE_DIR}/doc/*.png)
  install(FILES ${MIRTAL_GUIDES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples OPTIONAL)
  # Lintian's overrides for the package, each with the reason beside it; those of the desktop
  # loaders where the tree builds them.
  file(READ doc/mirtal-tools.lintian-overrides overrides)
  if(TARGET pixbufloader_qzt)
    file(READ doc/mirtal-tools-desktop.lintian-overrides desktop_overrides)
    string(APPEND overrides "${desktop_overrides}")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/package/lintian-overrides/mirtal-tools "${overrides}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/doc/mirtal-tools.lintian-overrides ${PROJECT_SOURCE_DIR}/doc/mirtal-tools-desktop.lintian-overrides)
  install(FILES ${CMAKE_BINARY_DIR}/package/lintian-overrides/mirtal-tools
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
endif()

# ---- Desktop integration (desktop/), native only: the gdk-pixbuf loader module in gdk-pixbuf's
# loader folder and the Qt 5 plug-in in Qt's imageformats folder (both where Debian's gdk-pixbuf
# and Qt look, below the prefix), the MIME type for shared-mime-info, the thumbnailer entry and
# the magic(5) fragment. Debian's gdk-pixbuf and shared-mime-info rebuild their caches by dpkg
# triggers on those folders, so the package needs no maintainer scripts for them. All of it is
# the install component "desktop", which, like libqzt's components that its loaders need, is left
# out of a plain install and of the packages until asked for by name (cmake --install
# --component desktop, or the packages' component list).
if(NOT WIN32)
  if(TARGET pixbufloader_qzt)
    install(TARGETS pixbufloader_qzt LIBRARY DESTINATION ${MIRTAL_PIXBUF_LOADER_DIR} COMPONENT desktop EXCLUDE_FROM_ALL)
    install(TARGETS qt_qzt_plugin LIBRARY DESTINATION ${MIRTAL_QT_IMAGEFORMATS_DIR} COMPONENT desktop EXCLUDE_FROM_ALL)
  endif()
  install(FILES desktop/qzt-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME mirtal-qzt.xml
    COMPONENT desktop EXCLUDE_FROM_ALL)
  install(FILES desktop/qzt.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers COMPONENT desktop EXCLUDE_FROM_ALL)
  install(FILES desktop/qzt.magic DESTINATION ${CMAKE_INSTALL_DATADIR}/mirtal-tools/magic RENAME qzt
    COMPONENT desktop EXCLUDE_FROM_ALL)
endif()
# ---- End of the desktop integration.

set(CPACK_PACKAGE_NAME mirtal-tools)
set(CPACK_PACKAGE_VENDOR "mirtal tools developers")
set(CPACK_PACKAGE_CONTACT "mirtal tools developers <dev@mirtal.invalid>")
set(MIRTAL_PACKAGE_SUMMARY "printer definitions, compressed bitmaps and raw printing for TeX output")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${MIRTAL_PACKAGE_SUMMARY}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # One zip with every component, the library's too.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL ${MIRTAL_INSTALL_COMPONENTS})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION tex)
  # Depends comes from the libraries the programs and plug-ins link (libcups2 among them).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
Tools for the TeX printer driver mirtal, for printing and previewing TeX
output:
 * vandro converts printer definitions between binary definition files,
   their source language and C;
 * qzt compresses BMP files losslessly, converts graphics through plug-ins
   and writes bounding-box files;
 * lumsen sends a file to a printer as one raw print job.
]=])
  # The plug-ins in lib/mirtal-tools/ are loaded by path, never through the linker's cache, so
  # the package needs no ldconfig and has no maintainer scripts at all (and leaves nothing
  # behind after dpkg -r). Naming a postinst and a postrm here, which do not exist, keeps CPack
  # from writing its ldconfig scripts; files that do not exist are left out of the package.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/package/no-maintainer-scripts/postinst
    ${CMAKE_BINARY_DIR}/package/no-maintainer-scripts/postrm)
endif()
if(TARGET qzt_shared AND NOT WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/library_packages.cmake)
endif()
include(CPack)
if(WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/installer.cmake)
endif()
