// The program's entry point.
#include "platform/linux/window/run.h"

int main() { return vorn::run(); }
