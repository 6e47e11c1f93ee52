# Relocating an installation tree against grep + sed on the same files
# (scripts/bench-relocation.sh builds and runs it).
if(NOT WIN32 AND TARGET relocation)
  add_executable(bench_relocation ${CMAKE_CURRENT_LIST_DIR}/bench_relocation.cpp)
  target_link_libraries(bench_relocation PRIVATE relocation)
endif()
