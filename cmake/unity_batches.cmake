# Several sources compiled as one unit, so that the unit reads their common headers once.
# The unit's file includes its sources by paths relative to itself, not absolute ones:
# a build folder at the same place in another clone writes the same file, and the
# compiler cache finds its compile. The sources themselves are then not compiled.
function(veltrix_write_unit target unit)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/units/${target})
  set(content "// Generated: one unit of ${target}.\n")
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH relative ${dir} ${source})
    string(APPEND content "#include \"${relative}\"\n")
  endforeach()
  # Written only when it changed, so a configure does not recompile the unit.
  file(CONFIGURE OUTPUT ${dir}/${unit}.cpp CONTENT "${content}")
  # g++ takes the included sources for headers, and a coroutine frame or a member of a
  # type from their anonymous namespaces for a type that another file could see.
  set_source_files_properties(${dir}/${unit}.cpp TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS -Wno-subobject-linkage)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${dir}/${unit}.cpp)
endfunction()

# One unit of the named sources (paths relative to the current source folder).
function(veltrix_unit target unit)
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  veltrix_write_unit(${target} ${unit} ${ARGN})
endfunction()

# The target's C++ sources in units of SIZE, in the target's order, except those named
# under ALONE (relative to the current source folder), those with definitions of their
# own or without the precompiled headers, which keep a unit each, and those already in
# a unit.
function(veltrix_unity_batches target)
  cmake_parse_arguments(ARG "" "SIZE" "ALONE" ${ARGN})
  list(TRANSFORM ARG_ALONE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  get_target_property(sources ${target} SOURCES)
  set(batch)
  set(count 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR source IN_LIST ARG_ALONE OR source MATCHES "^${CMAKE_CURRENT_BINARY_DIR}/units/")
      continue()
    endif()
    get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
    get_source_file_property(in_unit ${source} HEADER_FILE_ONLY)
    get_source_file_property(own_headers ${source} SKIP_PRECOMPILE_HEADERS)
    if(definitions OR in_unit OR own_headers)
      continue()
    endif()
    list(APPEND batch ${source})
    list(LENGTH batch length)
    if(length EQUAL ARG_SIZE)
      veltrix_write_unit(${target} batch_${count} ${batch})
      math(EXPR count "${count} + 1")
      set(batch)
    endif()
  endforeach()
  if(batch)
    veltrix_write_unit(${target} batch_${count} ${batch})
  endif()
endfunction()
