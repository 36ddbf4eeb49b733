// Loads libgrx.so (its load-time entry runs) and exits.
#include "source/grx/frame/status.h"

int main() { return grx::errorRingIndex(); }
