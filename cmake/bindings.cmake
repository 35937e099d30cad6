# The interface's typed bindings, ui/src/bindings.ts, are written by
# veltrix-export-bindings from the core's own descriptions and committed. The build never
# writes into the source tree: `cmake --build build --target bindings` regenerates the
# file, and a test (tests/CMakeLists.txt) fails while the committed file differs from a
# fresh export.
add_executable(veltrix-export-bindings ${CMAKE_SOURCE_DIR}/tools/export_bindings.cpp)
target_link_libraries(veltrix-export-bindings PRIVATE app)
veltrix_warnings(veltrix-export-bindings)

add_custom_target(bindings
  COMMAND veltrix-export-bindings ${CMAKE_SOURCE_DIR}/ui/src/bindings.ts
  COMMENT "Regenerating ui/src/bindings.ts"
  VERBATIM)
