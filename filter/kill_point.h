#pragma once

// Crash safety is proven by a test build (DOVA_KILL_POINTS) that ends the
// process at a chosen change of a store file and checks what the next run
// finds. Every change dova makes itself passes one of these points; in
// the shipped program they are nothing.
#ifdef DOVA_SHARED_OBJECTS
#error "a file with kill points must not go into dova_shared: include kill_point.h directly"
#endif
#ifdef DOVA_KILL_POINTS
extern "C" void dova_kill_point(void);
#define DOVA_KILL_POINT() dova_kill_point()
#else
#define DOVA_KILL_POINT() ((void)0)
#endif
