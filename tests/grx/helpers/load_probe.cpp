// Loads libgrx.so (its load-time entry runs) and exits.
#include "grx.h"

int main() { return GrxVersion() ? 0 : 1; }
