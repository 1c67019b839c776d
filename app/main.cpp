/*
 * Hands control to runPlayer and returns its exit code.
 */
#include "player.h"

int main() { return zvonlet::runPlayer(); }
