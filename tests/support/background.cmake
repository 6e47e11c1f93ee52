# background_child: programs started without waiting for them (POSIX).
# It needs no GoogleTest, so the benchmarks link it as well as the tests.
include_guard(GLOBAL)
add_library(background_child STATIC ${CMAKE_CURRENT_LIST_DIR}/background_posix.cpp)
target_include_directories(background_child PUBLIC ${CMAKE_CURRENT_LIST_DIR})
