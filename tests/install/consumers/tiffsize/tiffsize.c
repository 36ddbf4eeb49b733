/* A program built against the installed toolkit with pkg-config and a plain C compiler: opens an
 * image file, says its format and the size of its first image.
 *
 *   cc $(pkg-config --cflags ombrel-grx) tiffsize.c -o tiffsize $(pkg-config --libs ombrel-grx)
 *   ./tiffsize FILE */
#include <ombrel/grx.h>

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: tiffsize FILE\n");
        return 2;
    }
    GrxStatus status = GrxInit();
    if (status != GRX_OK) {
        fprintf(stderr, "tiffsize: GrxInit failed with GRX status %d\n", status);
        return 1;
    }
    FormatInfo format = {0};
    AccessorHandle image = NULL;
    status = GrxAccessImage(argv[1], "r", &format, &image);
    if (status != GRX_OK) {
        fprintf(stderr, "tiffsize: %s cannot be opened: GRX status %d\n", argv[1], status);
        if (image) GrxAccessClose(image);
        GrxDelete((void*)format.name);
        return 1;
    }
    int16_t width = 0, height = 0;
    status = GrxAccessSelectSubImage(image, 0, NULL);
    if (status == GRX_OK) status = GrxAccessGetSize(image, &width, &height);
    if (status == GRX_OK) printf("%s: %s, %d x %d\n", argv[1], format.name ? format.name : "?", width, height);
    else fprintf(stderr, "tiffsize: %s: no size, GRX status %d\n", argv[1], status);
    GrxAccessClose(image);
    GrxDelete((void*)format.name);
    return status == GRX_OK ? 0 : 1;
}
