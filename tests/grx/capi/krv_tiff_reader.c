/* A C caller of the toolkit: stores a TIFF file as an object on the KRV server, opens it through
 * a KrvObjectRecord and again as a local file through a LocalFileRecord and by its path, and
 * compares the pixel rows of its first page with the expected ones. Built as C against the
 * public headers only.
 *
 * Usage: krv_tiff_reader TIFF ROWS
 *   TIFF: the file to store; ROWS: its first page's rows, packed as the accessor hands them out.
 * Exit status 0 when every way reads the expected rows; otherwise the cause is on stderr. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "grx.h"
#include "krvapi.h"

static int failures = 0;

static void fail(const char* what, long code) {
    fprintf(stderr, "krv_tiff_reader: %s (status %ld)\n", what, code);
    ++failures;
}

static unsigned char* readAll(const char* path, long* size) {
    FILE* f = fopen(path, "rb");
    unsigned char* bytes = NULL;
    *size = 0;
    if (!f) return NULL;
    if (fseek(f, 0, SEEK_END) == 0) *size = ftell(f);
    if (*size > 0 && fseek(f, 0, SEEK_SET) == 0) bytes = (unsigned char*)malloc((size_t)*size);
    if (bytes && fread(bytes, 1, (size_t)*size, f) != (size_t)*size) {
        free(bytes);
        bytes = NULL;
    }
    fclose(f);
    return bytes;
}

/* Stores the bytes as a new object; its id goes into id (KRV_OBJECT_ID_SIZE bytes). */
static int storeObject(ClientHandle* client, const unsigned char* bytes, long size, char* id) {
    AccessHandleCell* cell = NULL;
    long done = 0;
    KrvStatus s = KrvCreateObject(0, 1, "pw", client, id, &cell);
    if (s != KRV_SUCCESS || !cell) {
        fail("KrvCreateObject", s);
        return 0;
    }
    while (done < size) {
        uint16_t n = (uint16_t)(size - done > 8000 ? 8000 : size - done), written = 0;
        s = KrvWriteObject(cell, bytes + done, n, &written);
        if (s != KRV_SUCCESS || written != n) {
            fail("KrvWriteObject", s);
            KrvCloseObject(cell, 0);
            return 0;
        }
        done += n;
    }
    s = KrvCloseObject(cell, 0);
    if (s != KRV_SUCCESS) fail("KrvCloseObject after storing", s);
    return s == KRV_SUCCESS;
}

/* Reads page 0 of an open accessor and compares its rows with the expected ones. */
static void checkFirstPage(AccessorHandle acc, const char* way, const unsigned char* expected, long expectedSize) {
    int16_t count = 0, width = 0, height = 0, bytesPerRow = 0, blockWidth = 0, blockHeight = 0, y;
    ImageHandle image = NULL;
    unsigned char* rows;
    GrxStatus s;
    if ((s = GrxAccessGetCount(acc, &count)) != GRX_OK || count < 1) {
        fail(way, s ? s : -1);
        return;
    }
    if ((s = GrxAccessSelectSubImage(acc, 0, NULL)) != GRX_OK || (s = GrxReadSubImage(acc, &image)) != GRX_OK) {
        fprintf(stderr, "krv_tiff_reader: %s: selecting or reading page 0 failed\n", way);
        fail(way, s);
        if (image) GrxDestroyImage(image);
        return;
    }
    GrxGetImageSize(image, &width, &height);
    GrxDestroyImage(image);
    if (GrxAccessGetBytesPerRow(acc, width, &bytesPerRow) != GRX_OK ||
        GrxAccessGetIdealBlockSize(acc, &blockWidth, &blockHeight) != GRX_OK || blockHeight < 1) {
        fail(way, -2);
        return;
    }
    if ((long)bytesPerRow * height != expectedSize) {
        fprintf(stderr, "krv_tiff_reader: %s: %d x %d, %d bytes a row, does not match %ld expected bytes\n", way,
                width, height, bytesPerRow, expectedSize);
        ++failures;
        return;
    }
    rows = (unsigned char*)calloc((size_t)expectedSize, 1);
    if (!rows) {
        fail("out of memory", 0);
        return;
    }
    for (y = 0; y < height; y = (int16_t)(y + blockHeight)) {
        int16_t n = (int16_t)(height - y < blockHeight ? height - y : blockHeight);
        GrxRect rect;
        rect.x = 0;
        rect.y = y;
        rect.width = width;
        rect.height = n;
        s = GrxAccessGetRect(acc, rect, rows + (long)y * bytesPerRow, bytesPerRow, 0, 0);
        if (s != GRX_OK) {
            fprintf(stderr, "krv_tiff_reader: %s: rows from %d\n", way, y);
            fail(way, s);
            break;
        }
    }
    if (s == GRX_OK && memcmp(rows, expected, (size_t)expectedSize) != 0) {
        fprintf(stderr, "krv_tiff_reader: %s: the rows differ from the expected ones\n", way);
        ++failures;
    }
    free(rows);
}

int main(int argc, char** argv) {
    long tiffSize = 0, rowsSize = 0;
    unsigned char *tiff, *rows;
    ClientHandle* client = NULL;
    KrvObjectRecord object;
    LocalFileRecord local;
    ImageNameDescriptor descriptor;
    FormatInfo found;
    AccessorHandle acc = NULL;
    char id[KRV_OBJECT_ID_SIZE] = "";
    GrxStatus s;
    KrvStatus k;

    if (argc != 3) {
        fprintf(stderr, "usage: krv_tiff_reader TIFF ROWS\n");
        return 2;
    }
    tiff = readAll(argv[1], &tiffSize);
    rows = readAll(argv[2], &rowsSize);
    if (!tiff || !rows) {
        fprintf(stderr, "krv_tiff_reader: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    if ((s = GrxInit()) != GRX_OK) fail("GrxInit", s);
    if ((k = KrvClientInit(&client)) != KRV_SUCCESS) {
        fail("KrvClientInit (log-on)", k);
        return 1;
    }

    /* The object on the server, opened by the stream for reading. */
    if (storeObject(client, tiff, tiffSize, id)) {
        memset(&object, 0, sizeof object);
        snprintf(object.objectId, sizeof object.objectId, "%s", id);
        strcpy(object.password, "pw");
        object.clientHandle = client;
        object.accessMode = KRV_MODE_READ;
        object.priority = 1;
        descriptor.kind = IMAGE_NAME_KRV_OBJECT;
        descriptor.record = &object;
        s = GrxAccessFormat("TIFF", (const char*)&descriptor, "r", &acc);
        if (s != GRX_OK) {
            fprintf(stderr, "krv_tiff_reader: opening object %s: KRV status 0x%X\n", id, object.lastStatus);
            fail("GrxAccessFormat on a KrvObjectRecord", s);
        } else {
            checkFirstPage(acc, "KRV object", rows, rowsSize);
        }
        if (acc) GrxAccessClose(acc);
        acc = NULL;
        if (!object.hObject) {
            fail("the stream left no open object in the record", 0);
        } else if ((k = KrvCloseObject(object.hObject, 0)) != KRV_SUCCESS) {
            fail("KrvCloseObject of the record's object", k);
        }
    }

    /* The same file, opened by the stream through a LocalFileRecord. */
    memset(&local, 0, sizeof local);
    local.hFile = -1;
    snprintf(local.path, sizeof local.path, "%s", argv[1]);
    descriptor.kind = IMAGE_NAME_LOCAL_FILE;
    descriptor.record = &local;
    s = GrxAccessFormat("TIFF", (const char*)&descriptor, "r", &acc);
    if (s != GRX_OK) fail("GrxAccessFormat on a LocalFileRecord", s);
    else checkFirstPage(acc, "local file record", rows, rowsSize);
    if (acc) GrxAccessClose(acc);
    acc = NULL;
    if (local.hFile != -1) fail("the closed stream left its file number in the record", local.hFile);

    /* And by its path, recognised by its first bytes; the format's name is the caller's to free. */
    memset(&found, 0, sizeof found);
    s = GrxAccessImage(argv[1], "r", &found, &acc);
    if (s != GRX_OK || !found.name || strcmp(found.name, "TIFF") != 0) fail("GrxAccessImage", s);
    else checkFirstPage(acc, "path", rows, rowsSize);
    GrxDelete((void*)found.name);
    if (acc) GrxAccessClose(acc);

    KrvClientExit(client);
    free(tiff);
    free(rows);
    if (failures == 0) printf("krv_tiff_reader: page 0 read back through the object, the local file and the path\n");
    return failures == 0 ? 0 : 1;
}
