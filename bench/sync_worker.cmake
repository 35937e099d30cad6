# The sync speed benchmark's worker has a `main` of its own (bench/sync_speed.py runs
# it); the tests build it too, for the smoke run.
if(NOT TARGET bench_sync_worker)
  add_executable(bench_sync_worker ${CMAKE_SOURCE_DIR}/bench/sync_worker.cpp)
  target_link_libraries(bench_sync_worker PRIVATE app)
  target_include_directories(bench_sync_worker PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  veltrix_warnings(bench_sync_worker)
endif()
