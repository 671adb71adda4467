# The Windows installer beside the zip: "cmake --build build/win32 --target installer" makes
# mirtal-tools-<version>-setup.exe in the build folder (NSIS's makensis, Debian package nsis).
find_program(MAKENSIS makensis)
if(MAKENSIS)
  set(setup ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-setup.exe)
  add_custom_target(installer
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSTAGE=${CMAKE_BINARY_DIR}/package/installer
            -DMAKENSIS=${MAKENSIS} -DSCRIPT=${PROJECT_SOURCE_DIR}/cmake/installer.nsi
            -DVERSION=${PROJECT_VERSION} -DOUTFILE=${setup}
            "-DCOMPONENTS=${MIRTAL_INSTALL_COMPONENTS}"
            -P ${PROJECT_SOURCE_DIR}/cmake/make_installer.cmake
    COMMENT "Building ${setup}" VERBATIM)
  add_dependencies(installer ${MIRTAL_WIN32_RELEASE_TARGETS} mirtal_windows_texts)
  if(TARGET qzt_static)
    add_dependencies(installer qzt_static)
  endif()
else()
  message(STATUS "makensis not found: no target for the Windows installer")
endif()
