# The last install rules, included after every other (cmake/install.cmake and the folders'): they
# work over the files installed before them, whichever component is installed.

# Natively a stripped install (cpack, cmake --install --strip) also drops the compilers'
# .comment and .note sections from every ELF file it installed, and the debugging sections
# from static libraries (reproducibly), as Debian's own packages are stripped; a manual page
# that another folder installed uncompressed is compressed (gzip -n). The files are those this
# install put down (CMAKE_INSTALL_MANIFEST_FILES, below DESTDIR).
if(NOT WIN32)
  install(CODE "
    foreach(installed \${CMAKE_INSTALL_MANIFEST_FILES})
      set(f \"\$ENV{DESTDIR}\${installed}\")
      if(IS_SYMLINK \"\${f}\" OR NOT EXISTS \"\${f}\")
        continue()
      endif()
      file(READ \"\${f}\" magic LIMIT 8 HEX)
      set(tool \"\")
      if(CMAKE_INSTALL_DO_STRIP AND magic MATCHES \"^7f454c46\")
        set(tool \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note)
      elseif(CMAKE_INSTALL_DO_STRIP AND magic STREQUAL \"213c617263683e0a\")
        set(tool \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --remove-section=.note
                 --enable-deterministic-archives)
      elseif(f MATCHES \"/man/man[0-9]/[^/]+[.][0-9]\$\")
        execute_process(COMMAND gzip -9nf \"\${f}\" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR \"gzip could not compress \${f}\")
        endif()
      endif()
      if(tool)
        execute_process(COMMAND \${tool} \"\${f}\" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR \"\${tool} failed on \${f}\")
        endif()
      endif()
    endforeach()" ALL_COMPONENTS)
endif()

# In the Win32 package every text file that another folder installs (the library's header,
# pkg-config and CMake files) gets CR LF line ends as well, and troff manual pages give way to
# the HTML pages in doc/.
if(WIN32)
  install(CODE "
    foreach(installed \${CMAKE_INSTALL_MANIFEST_FILES})
      set(f \"\$ENV{DESTDIR}\${installed}\")
      if(IS_SYMLINK \"\${f}\" OR NOT EXISTS \"\${f}\")
        continue()
      endif()
      if(f MATCHES \"/share/man/man[0-9]/[^/]+\$\")
        file(REMOVE \"\${f}\")
      elseif(f MATCHES \"[.](h|c|pc|cmake|txt|html|css|src)\$\")
        file(READ \"\${f}\" content)
        string(REPLACE \"\\r\\n\" \"\\n\" content \"\${content}\")
        string(REPLACE \"\\n\" \"\\r\\n\" content \"\${content}\")
        file(WRITE \"\${f}\" \"\${content}\")
      endif()
    endforeach()
    # The folders that held them, once empty.
    foreach(d share/man/man1 share/man/man3 share/man/man5 share/man share)
      set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${d}\")
      file(GLOB left \"\${dir}/*\")
      if(IS_DIRECTORY \"\${dir}\" AND NOT left)
        file(REMOVE_RECURSE \"\${dir}\")
      endif()
    endforeach()" ALL_COMPONENTS)
endif()
