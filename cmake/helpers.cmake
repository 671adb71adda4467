# Small helpers shared by the folders' CMake files.

# mirtal_platform_source(VAR DIR): the platform implementation of one program's platform layer.
function(mirtal_platform_source var dir)
  set(${var} ${dir}/platform_${MIRTAL_PLATFORM_SUFFIX}.cpp PARENT_SCOPE)
endfunction()

# mirtal_program_info(TARGET): the program's main answers --help and --version
# (common/program_info.h) with the project's version.
function(mirtal_program_info target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE MIRTAL_VERSION="${PROJECT_VERSION}")
endfunction()
