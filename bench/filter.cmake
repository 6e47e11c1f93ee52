# dova against baselines measured in the same run (scripts/bench.sh).
if(WIN32 OR NOT TARGET dova)
  return()
endif()
add_executable(trivial_static trivial.c)
target_link_options(trivial_static PRIVATE -static)

add_executable(peak_memory peak_memory.c)
target_link_options(peak_memory PRIVATE -static)

add_executable(make_bench_db make_bench_db.cpp)
target_link_libraries(make_bench_db PRIVATE dova_core)

add_executable(plain_cleanup plain_cleanup.cpp)
target_link_libraries(plain_cleanup PRIVATE ${GDBM_LIBRARY})

# dova as shipped, plus wrappers that report how long each run held the
# database lock (see lock_timer.c).
get_target_property(dova_sources dova SOURCES)
get_target_property(dova_link_options dova LINK_OPTIONS)
list(TRANSFORM dova_sources PREPEND ${PROJECT_SOURCE_DIR}/filter/)
add_executable(dova_timed ${dova_sources} lock_timer.c)
target_link_libraries(dova_timed PRIVATE dova_core)
if(dova_link_options)
  target_link_options(dova_timed PRIVATE ${dova_link_options})
endif()
target_link_options(dova_timed PRIVATE -Wl,--wrap=fcntl -Wl,--wrap=flock -Wl,--wrap=close
                    -Wl,--wrap=gdbm_fd_open -Wl,--wrap=gdbm_close)

include(${PROJECT_SOURCE_DIR}/tests/support/background.cmake)
add_executable(bench_runner bench_runner.cpp)
target_link_libraries(bench_runner PRIVATE dova_core background_child)
add_dependencies(bench_runner dova dova_timed trivial_static peak_memory make_bench_db
                 plain_cleanup)
