// An outside library without an export table of ours, for the module loader's tests. It links
// testoutsidedep, which exports a name it lacks.
extern "C" int testOutsideDepOnly();

extern "C" __attribute__((visibility("default"))) int outsideAnswer() { return 7; }
extern "C" __attribute__((visibility("default"))) int outsideUsesDep() { return testOutsideDepOnly(); }
