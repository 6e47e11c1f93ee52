/*
 * Enters the program: dovadb::Main gets the arguments and supplies the exit status.
 */
#include "dovadb.h"

int main(int argc, char** argv) { return dovadb::Main(argc, argv); }
