// Prints its arguments, one a line, and the show command it was given: WinExec's test helper.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* out = std::getenv("PRINTARGS_OUT");
    FILE* f = out ? std::fopen(out, "w") : stdout;
    if (!f) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(f, "[%s]\n", argv[i]);
    const char* show = std::getenv("OMBREL_SHOW");
    std::fprintf(f, "show=%s\n", show ? show : "");
    if (f != stdout) std::fclose(f);
    return 0;
}
