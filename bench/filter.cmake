# dova against baselines measured in the same run (scripts/bench.sh).
if(WIN32 OR NOT TARGET dova)
  return()
endif()
add_executable(trivial_static trivial.c)
target_link_options(trivial_static PRIVATE -static)

add_executable(peak_memory peak_memory.c)
target_link_options(peak_memory PRIVATE -static)

add_executable(make_bench_db make_bench_db.cpp)
target_link_libraries(make_bench_db PRIVATE ${GDBM_LIBRARY})

add_executable(plain_cleanup plain_cleanup.cpp)
target_link_libraries(plain_cleanup PRIVATE ${GDBM_LIBRARY})

add_executable(bench_runner bench_runner.cpp)
target_link_libraries(bench_runner PRIVATE dova_core)
add_dependencies(bench_runner dova trivial_static peak_memory make_bench_db plain_cleanup)
# Time the in-lock work with the same close as the shipped program.
get_target_property(dova_link_options dova LINK_OPTIONS)
if(dova_link_options MATCHES "--wrap=msync")
  target_sources(bench_runner PRIVATE ${PROJECT_SOURCE_DIR}/filter/lazy_msync_posix.c)
  target_link_options(bench_runner PRIVATE -Wl,--wrap=msync -Wl,--wrap=fsync)
endif()
