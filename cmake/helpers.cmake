# Small helpers shared by the folders' CMake files.

# mirtal_platform_source(VAR DIR): the platform implementation of one program's platform layer.
function(mirtal_platform_source var dir)
  set(${var} ${dir}/platform_${MIRTAL_PLATFORM_SUFFIX}.cpp PARENT_SCOPE)
endfunction()
