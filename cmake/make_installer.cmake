# Builds the Windows installer: installs the Win32 build, stripped, into a staging folder (the
# same files as the zip), writes the lists of files that the installer puts down and its
# uninstaller removes, and runs makensis on cmake/installer.nsi.
#   cmake -DBUILD=dir -DSTAGE=dir -DMAKENSIS=path -DSCRIPT=installer.nsi -DVERSION=x.y.z
#         -DOUTFILE=setup.exe -DCOMPONENTS=mirtal-tools;libqzt;... -P make_installer.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE})
# Each component by name, as the zip has them (the library's are left out of a plain install).
foreach(component ${COMPONENTS})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE}/files --strip
                          --component ${component}
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "installing ${component} into ${STAGE}/files failed")
  endif()
endforeach()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${STAGE}/files ${STAGE}/files/*)
list(SORT files)
if("uninstall.exe" IN_LIST files)
  message(FATAL_ERROR "the package holds a file named like the uninstaller")
endif()
set(install_lines "")
set(uninstall_lines "")
set(dirs "")
set(current_dir "-")
set(size 0)
foreach(f ${files})
  get_filename_component(dir "${f}" DIRECTORY)
  if(NOT dir STREQUAL current_dir)
    string(REPLACE "/" "\\" win_dir "${dir}")
    if(dir STREQUAL "")
      string(APPEND install_lines "SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND install_lines "SetOutPath \"$INSTDIR\\${win_dir}\"\n")
      # Every folder level, so that each is removed once empty.
      set(d "${dir}")
      while(NOT d STREQUAL "")
        list(APPEND dirs "${d}")
        get_filename_component(d "${d}" DIRECTORY)
      endwhile()
    endif()
    set(current_dir "${dir}")
  endif()
  string(REPLACE "/" "\\" win "${f}")
  string(APPEND install_lines "File \"${STAGE}/files/${f}\"\n")
  string(APPEND uninstall_lines "Delete \"$INSTDIR\\${win}\"\n")
  file(SIZE ${STAGE}/files/${f} bytes)
  math(EXPR size "${size} + ${bytes}")
endforeach()
# Deepest folders first.
list(REMOVE_DUPLICATES dirs)
list(SORT dirs)
list(REVERSE dirs)
foreach(d ${dirs})
  string(REPLACE "/" "\\" win_dir "${d}")
  string(APPEND uninstall_lines "RMDir \"$INSTDIR\\${win_dir}\"\n")
endforeach()
file(WRITE ${STAGE}/install-files.nsh "${install_lines}")
file(WRITE ${STAGE}/uninstall-files.nsh "${uninstall_lines}")
math(EXPR size_kb "(${size} + 1023) / 1024")

execute_process(
  COMMAND ${MAKENSIS} -V2 -NOCD
          -DVERSION=${VERSION} -DSTAGE=${STAGE}/files -DOUTFILE=${OUTFILE} -DSIZE_KB=${size_kb}
          -DFILES=${STAGE}/install-files.nsh -DUNFILES=${STAGE}/uninstall-files.nsh
          ${SCRIPT}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "makensis failed on ${SCRIPT}")
endif()
