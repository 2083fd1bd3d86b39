// korax: the adapter diagnostics on the simulated PC and card. All of it is in the launcher
// library, so that tests run the same code.
#include "host/launcher/launcher.h"

int main(int argc, char** argv) { return korax::host::korax_main(argc, argv); }
