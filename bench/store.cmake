# The shared store against the gdbm files (scripts/bench-redis.sh).
if(WIN32 OR NOT TARGET dova)
  return()
endif()
add_executable(bench_store bench_store.cpp)
add_dependencies(bench_store dova dova-migrate trivial_static make_bench_db)
