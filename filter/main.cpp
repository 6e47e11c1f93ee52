#include "run.h"

int main(int argc, char** argv) { return dova::Run(argc, argv); }
