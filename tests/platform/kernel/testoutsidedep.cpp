// The dependency of testoutside: its name must not be found through testoutside.
extern "C" __attribute__((visibility("default"))) int testOutsideDepOnly() { return 3; }
extern "C" __attribute__((visibility("default"))) int outsideDepAnswer() { return 5; }
