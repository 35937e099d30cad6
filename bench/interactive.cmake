# The command table benchmark has a `main` of its own: `--check-coverage` runs its
# coverage check alone, which the tests run too.
if(NOT TARGET bench_interactive)
  add_executable(bench_interactive ${CMAKE_SOURCE_DIR}/bench/interactive.cpp)
  target_link_libraries(bench_interactive PRIVATE app benchmark::benchmark)
  target_include_directories(bench_interactive PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  veltrix_warnings(bench_interactive)
endif()
