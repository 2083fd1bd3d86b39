// korax-boot: the boot-time logic loader KORXINIT at system start on the simulated PC and card.
// All of it is in the boot host library, so that tests run the same code.
#include "host/boot/boot.h"

int main(int argc, char** argv) { return korax::boot::boot_main(argc, argv); }
