# Compiles through ccache when it is installed, set up so that a checkout in
# another folder (CI's fresh clone, another worktree) reuses the objects: paths
# inside the checkout are hashed relative to it and debug information names them
# relative to it. Set here rather than in a machine's ccache.conf so that every
# build of the project gets the same.
get_filename_component(MORVANTA_CHECKOUT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER
    "${CMAKE_COMMAND}" -E env
    "CCACHE_BASEDIR=${MORVANTA_CHECKOUT}"
    "${CCACHE_PROGRAM}")
  add_compile_options("-fdebug-prefix-map=${MORVANTA_CHECKOUT}=.")
endif()

# Links with mold when it is installed: the test binaries link several times faster.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold MORVANTA_HAVE_MOLD)
if(MORVANTA_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
