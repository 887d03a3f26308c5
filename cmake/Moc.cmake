# Runs Qt's moc on the headers that declare Qt objects, one build step a header,
# and compiles what it writes as one translation unit of the target.
#
# CMake's AUTOMOC hands moc every include folder of the target, and moc then
# reads the whole of Qt, Boost and the standard library behind each header:
# about 1.7 s a header against 0.02 s without them, for the same output (moc
# needs only the header's own text: the types it names are the compiler's
# business). AUTOMOC also holds every compile of the target until it has run
# over all of them. Here each header's moc is its own step, and the steps wait
# for nothing.
#
# morvanta_moc(<target> <headers...>): headers without Q_OBJECT, Q_GADGET or
# Q_NAMESPACE are skipped. The output includes each header by its path from the
# current source folder, which must be one of the target's include folders.
function(morvanta_moc target)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/moc/${target}")
  set(outputs "")
  set(batch "// Written by CMake: the moc output of ${target}'s headers.\n")
  foreach(header IN LISTS ARGN)
    get_filename_component(abs "${header}" ABSOLUTE)
    file(STRINGS "${abs}" marks REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)")
    if(NOT marks)
      continue()
    endif()
    file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${abs}")
    string(MAKE_C_IDENTIFIER "${rel}" id)
    set(out "${dir}/moc_${id}.cpp")
    add_custom_command(OUTPUT "${out}"
      COMMAND Qt6::moc "-f${rel}" "${abs}" -o "${out}"
      DEPENDS "${abs}" Qt6::moc
      COMMENT "moc ${rel}"
      VERBATIM)
    list(APPEND outputs "${out}")
    string(APPEND batch "#include \"moc_${id}.cpp\"\n")
  endforeach()
  if(NOT outputs)
    return()
  endif()
  # Rewritten only when the list of headers changes, so that it keeps its time
  # stamp and the cache key stays the same from one configure to the next.
  file(CONFIGURE OUTPUT "${dir}/mocs.cpp" CONTENT "${batch}")
  set_source_files_properties("${dir}/mocs.cpp" PROPERTIES OBJECT_DEPENDS "${outputs}")
  target_sources(${target} PRIVATE "${dir}/mocs.cpp")
  # The steps belong to a target of their own, which depends on nothing: in the
  # target itself they would wait for its libraries to be built first.
  add_custom_target(${target}_moc DEPENDS ${outputs})
  add_dependencies(${target} ${target}_moc)
endfunction()
