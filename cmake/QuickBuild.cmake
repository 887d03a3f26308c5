# Compiles through ccache when it is installed, set up so that a checkout in
# another folder (CI's fresh clone, another worktree) reuses the objects: paths
# inside the checkout are hashed relative to it and debug information names them
# relative to it. Set here rather than in a machine's ccache.conf so that every
# build of the project gets the same.
get_filename_component(MORVANTA_CHECKOUT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
find_program(CCACHE_PROGRAM ccache)

# Where the kernel gives transparent huge pages only to memory that asks for
# them, the compiler asks (cmake/huge_pages.c, preloaded) and its malloc asks
# (glibc's hugetlb tunable): a compile then spends far less of its time in page
# faults, about 13-16% less in all on this project's sources. Nothing else
# changes: the objects are the same, and the cache is keyed as before.
option(MORVANTA_HUGE_PAGES "Give the compiler transparent huge pages where the kernel asks for madvise" ON)
set(MORVANTA_COMPILE_ENV "")
if(MORVANTA_HUGE_PAGES AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND EXISTS /sys/kernel/mm/transparent_hugepage/enabled)
  file(READ /sys/kernel/mm/transparent_hugepage/enabled thp_mode)
  if(thp_mode MATCHES "\\[madvise\\]")
    set(shim "${CMAKE_BINARY_DIR}/quick/libmorvanta_huge_pages.so")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/quick")
    execute_process(
      COMMAND "${CMAKE_CXX_COMPILER}" -x c -O2 -shared -fPIC
              "${CMAKE_CURRENT_LIST_DIR}/huge_pages.c" -o "${shim}"
      RESULT_VARIABLE shim_failed OUTPUT_QUIET ERROR_QUIET)
    if(NOT shim_failed)
      set(MORVANTA_COMPILE_ENV "LD_PRELOAD=${shim}" "GLIBC_TUNABLES=glibc.malloc.hugetlb=1")
    endif()
  endif()
endif()

if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER
    "${CMAKE_COMMAND}" -E env
    "CCACHE_BASEDIR=${MORVANTA_CHECKOUT}"
    ${MORVANTA_COMPILE_ENV}
    "${CCACHE_PROGRAM}")
  add_compile_options("-fdebug-prefix-map=${MORVANTA_CHECKOUT}=.")
elseif(MORVANTA_COMPILE_ENV)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND}" -E env ${MORVANTA_COMPILE_ENV})
endif()

# Links with mold when it is installed: the test binaries link several times faster.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold MORVANTA_HAVE_MOLD)
if(MORVANTA_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Static libraries are thin archives: they name their objects instead of
# copying them. mold reads every member's symbols itself, so for it they carry
# no symbol index either; the sanitizer build's engine library was a 750 MB
# copy and an index of 51 MB, made before any test binary could link. The
# archives are only linked from here, never installed or shipped.
if(MORVANTA_HAVE_MOLD)
  set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcTS <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qTS <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_FINISH "")
else()
  set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endif()
