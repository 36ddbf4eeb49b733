/* A program built against the installed KRV client: logs on to the server that krvclint.ini names,
 * stores a new object, reads it back, compares, deletes it and logs off.
 *
 *   ./krvroundtrip [BYTES]   (default 40000: more than one piece each way) */
#include <ombrel/krvapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Returns 1, the exit code for failure, so that main can report and leave in one statement. */
static int fail(const char* what, KrvStatus status) {
    char text[KRV_MSG_BUFFER_SIZE];
    KrvGetMsgString(status, text);
    fprintf(stderr, "krvroundtrip: %s failed: %s (0x%04X)\n", what, text, (unsigned)status);
    return 1;
}

int main(int argc, char** argv) {
    /* Text that is not a number gives 0 from strtol, which the range check refuses like any other
       size below 1. */
    long size = argc > 1 ? strtol(argv[1], NULL, 10) : 40000;
    if (size < 1 || size > 10000000) {
        fprintf(stderr, "usage: krvroundtrip [BYTES]\n");
        return 2;
    }
    unsigned char* data = malloc((size_t)size);
    /* One byte more than was stored, so that an object that reads back too long is noticed without
       writing past the buffer. */
    unsigned char* back = malloc((size_t)size + 1);
    if (!data || !back) return 1;
    /* The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256
       is 1, and byte 16000 is 191. A piece stored or read at the wrong place therefore shows in
       the comparison. */
    for (long i = 0; i < size; ++i) data[i] = (unsigned char)((i * 7 + i / 251) & 0xFF);

    ClientHandle* client = NULL;
    KrvStatus status = KrvClientInit(&client);
    if (status != KRV_SUCCESS) return fail("KrvClientInit", status);

    char objectId[KRV_OBJECT_ID_SIZE] = "";
    AccessHandleCell* cell = NULL;
    status = KrvCreateObject(0, 1, "", client, objectId, &cell);
    if (status != KRV_SUCCESS) return fail("KrvCreateObject", status);
    for (long done = 0; done < size;) {
        /* Pieces of at most 16000 bytes fit the 16-bit count; 40000 bytes go as 16000, 16000 and
           8000. */
        uint16_t n = (uint16_t)(size - done > 16000 ? 16000 : size - done), written = 0;
        status = KrvWriteObject(cell, data + done, n, &written);
        if (status != KRV_SUCCESS || written != n) return fail("KrvWriteObject", status);
        done += n;
    }
    status = KrvCloseObject(cell, 0);
    if (status != KRV_SUCCESS) return fail("KrvCloseObject", status);

    status = KrvOpenObject(objectId, "", KRV_MODE_READ, 1, client, &cell);
    if (status != KRV_SUCCESS) return fail("KrvOpenObject", status);
    long got = 0;
    for (;;) {
        /* Asks for up to one byte beyond the expected end: with 40000 bytes the third request is
           for 8001. If that yields 8000, a last request for 1 byte yields 0 and ends the loop. The
           request is never 0 itself, since the loop stops once got exceeds size. */
        uint16_t want = (uint16_t)(size + 1 - got > 16000 ? 16000 : size + 1 - got), n = 0;
        status = KrvReadObject(cell, back + got, want, &n);
        if (status != KRV_SUCCESS) return fail("KrvReadObject", status);
        got += n;
        if (n == 0 || got > size) break;
    }
    KrvCloseObject(cell, 0);
    /* The length is compared first, so memcmp runs only when all size bytes of back were filled. */
    int same = got == size && memcmp(data, back, (size_t)size) == 0;
    status = KrvDeleteObject(objectId, "");
    if (status != KRV_SUCCESS) return fail("KrvDeleteObject", status);
    status = KrvClientExit(client);
    if (status != KRV_SUCCESS) return fail("KrvClientExit", status);
    free(data);
    free(back);
    /* A mismatch is reported only now, so that the object is already deleted and the client logged
       off. */
    if (!same) {
        fprintf(stderr, "krvroundtrip: object %s read back %ld bytes that differ from the %ld stored\n", objectId, got,
                size);
        return 1;
    }
    printf("stored object %s (%ld bytes) and read the same bytes back\n", objectId, size);
    return 0;
}
