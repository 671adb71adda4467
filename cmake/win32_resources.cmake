# Win32 resources of every binary that ships: a VERSIONINFO resource (FileDescription,
# FileVersion and ProductVersion from the project version, ProductName, OriginalFilename,
# LegalCopyright) in each program, plug-in and library, and in each program an application
# manifest (asInvoker, the supported Windows versions). Included after the folders that define
# the targets, before the tests; the test programs get none. MIRTAL_WIN32_RELEASE_TARGETS lists
# the targets that carry them (for tests/release).
set(MIRTAL_WIN32_RELEASE_TARGETS "")
if(NOT WIN32)
  return()
endif()

# mirtal_win32_resources(TARGET DESCRIPTION): the version resource, and for an executable the
# manifest, compiled into TARGET.
function(mirtal_win32_resources target description)
  set(dir ${CMAKE_BINARY_DIR}/resources)
  set(MIRTAL_RC_TARGET ${target})
  set(MIRTAL_RC_DESCRIPTION "${description}")
  set(MIRTAL_RC_INTERNAL_NAME ${target})
  set(MIRTAL_RC_VERSION_DOTS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(MIRTAL_RC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(MIRTAL_RC_FILE_TYPE VFT_APP)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/program.manifest.in ${dir}/${target}.manifest @ONLY)
    # 1 is the manifest of the process (CREATEPROCESS_MANIFEST_RESOURCE_ID), 24 is RT_MANIFEST.
    set(MIRTAL_RC_MANIFEST_LINE "1 24 \"${dir}/${target}.manifest\"")
  else()
    set(MIRTAL_RC_FILE_TYPE VFT_DLL)
    set(MIRTAL_RC_MANIFEST_LINE "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${dir}/${target}.rc.in @ONLY)
  # The file name comes from the target itself (prefix, name and suffix as built).
  file(GENERATE OUTPUT ${dir}/${target}.rc INPUT ${dir}/${target}.rc.in)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  set(MIRTAL_WIN32_RELEASE_TARGETS ${MIRTAL_WIN32_RELEASE_TARGETS} ${target} PARENT_SCOPE)
  set_property(SOURCE ${dir}/${target}.rc TARGET_DIRECTORY ${target} APPEND PROPERTY
               OBJECT_DEPENDS ${dir}/${target}.rc.in)
endfunction()

mirtal_win32_resources(vandro "vandro: printer definitions for the TeX printer driver mirtal")
mirtal_win32_resources(qzt "qzt: compressed bitmaps, image information and bounding boxes")
mirtal_win32_resources(lumsen "lumsen: raw print jobs")

# The QZT library's DLL, where the tree has it.
if(TARGET qzt_shared)
  mirtal_win32_resources(qzt_shared "libqzt: the QZT compressed bitmap library")
endif()

# The plug-ins: import (if<format>.spi) and export (ex<format>.xpi) plug-ins of qzt.
get_property(plugin_dir_targets DIRECTORY ${PROJECT_SOURCE_DIR}/plugins PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${plugin_dir_targets})
  get_target_property(type ${t} TYPE)
  get_target_property(suffix ${t} SUFFIX)
  if(NOT type STREQUAL "MODULE_LIBRARY")
    continue()
  endif()
  get_target_property(stem ${t} OUTPUT_NAME)
  string(REGEX REPLACE "^(if|ex)" "" format "${stem}")
  string(TOUPPER "${format}" format)
  string(REPLACE "JPG" "JPEG" format "${format}")
  string(REGEX REPLACE "^TIF$" "TIFF" format "${format}")
  if(suffix STREQUAL ".spi")
    mirtal_win32_resources(${t} "qzt import plug-in: ${format}")
  else()
    mirtal_win32_resources(${t} "qzt export plug-in: ${format}")
  endif()
endforeach()
