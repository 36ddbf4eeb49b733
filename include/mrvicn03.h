/* MrvIcn03: docked and floating icon bars for a client program.
 *
 * The client loads libmrvicn03.so by name, creates one window of the global class "Manager03" as a
 * child of its frame window, hands it its block of client procedures and drives it with window
 * messages. The module answers through the client procedures: memory requests and notifications
 * (QGN_*) delivered to QgNotifyProc.
 *
 * Widths: window handles, messages and wParam are 16-bit; lParam, window-extra slots, message
 * results and the notifier's parameters 1 and 2 and its result are pointer-sized (they carry
 * pointers). The records exchanged through lParam keep their byte layouts where these are fixed. */
#ifndef MRVICN03_H
#define MRVICN03_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A bar's identity in notifications: low word the bar's number (from 1 within its manager), high
 * word the manager window. 0 names no bar. */
typedef uint32_t QgBarId;
#define QGBARID(number, manager) ((QgBarId)(((uint32_t)(uint16_t)(manager) << 16) | (uint16_t)(number)))
#define QGBARID_NUMBER(id) ((uint16_t)((id) & 0xFFFFu))
#define QGBARID_MANAGER(id) ((uint16_t)((id) >> 16))

/* The client procedures, in this order. Every entry may be null: a missing notifier answers 0
 * (QGN_NCHITTEST: its parameter 1, the default hit-test code); a missing alloc or lock makes the
 * call fail; a missing unlock or free is skipped. */
typedef uint16_t (*QgAllocProc)(uint32_t size);          /* memory handle, 0 on failure */
typedef void (*QgSpareProc)(void);                       /* never called */
typedef void* (*QgLockProc)(uint16_t handle);            /* address, null on failure */
typedef void (*QgUnlockProc)(uint16_t handle);
typedef void (*QgFreeProc)(uint16_t handle);
typedef intptr_t (*QgNotifyProc)(uint16_t clientWindow, uint16_t managerWindow, QgBarId bar, uint16_t code,
                                 intptr_t param1, intptr_t param2);

typedef struct QGCLIENTPROCS {
    QgAllocProc alloc;
    QgSpareProc spare1;
    QgLockProc lock;
    QgUnlockProc unlock;
    QgSpareProc spare2;
    QgFreeProc free;
    QgNotifyProc notify;
} QGCLIENTPROCS;

/* A bitmap-file icon by name: both texts NUL-terminated, lower case. 164 bytes. */
typedef struct QgIconName {
    char fileName[82];
    char command[82];
} QgIconName;

/* A resource icon by id: the client's command id and the icon library's module handle (0: the
 * library that the catalogue holds). 4 bytes. */
typedef struct QgIconRef {
    uint16_t iconId;
    uint16_t module;
} QgIconRef;

/* What QGN_NCHITTEST carries in parameter 2: the WM_NCHITTEST's lParam (the cursor point, x in the
 * low word, y in the high word), its wParam and the bar window. 8 bytes. */
typedef struct QgHitTestInfo {
    uint32_t lParam;
    uint16_t wParam;
    uint16_t barWindow;
} QgHitTestInfo;

/* What QGN_BARMESSAGE carries in parameter 1: a message that a bar window received. unhandled is 0
 * for the messages the bar handles itself (WM_CREATE, WM_SIZE, WM_PAINT, WM_VSCROLL, WM_MOUSEMOVE,
 * WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP), 1 for every other one. */
typedef struct QgBarMessage {
    uint16_t barWindow;
    uint16_t message;
    uint16_t wParam;
    intptr_t lParam;
    uint16_t unhandled;
} QgBarMessage;

/* Rectangles and points exchanged with the client (16-bit signed each). */
typedef struct QgRect {
    int16_t left, top, right, bottom;
} QgRect;
typedef struct QgPoint {
    int16_t x, y;
} QgPoint;

/* Notification codes (QgNotifyProc's code). */
#define QGN_LEFTPRESS 1
#define QGN_ICONCLICKED 2
#define QGN_RIGHTPRESS 3
#define QGN_LAYOUTCHANGED 4
#define QGN_GETDOCKRECT 5
#define QGN_RIGHTCLICKED 6
#define QGN_TOGGLEDON 7
#define QGN_TOGGLEDOFF 8
#define QGN_GETICONSIZE 9
#define QGN_ICONSIZECHOSEN 10
#define QGN_EDITICON 11
#define QGN_ENDACTION 12
#define QGN_ICONDESELECTED 13
#define QGN_ICONSELECTED 14
#define QGN_MANAGERDESTROYED 15
#define QGN_GETFLOATRECT 16
#define QGN_GETNEWBARPOSITION 17
#define QGN_QUERYSAVEDSIZE 18
#define QGN_NCHITTEST 19
#define QGN_BARVISIBILITY 20
#define QGN_GETALLOWEDSIZES 21
#define QGN_BARMESSAGE 22

/* Bar positions. */
#define QGBARPOS_LEFT 1
#define QGBARPOS_TOP 2
#define QGBARPOS_RIGHT 3
#define QGBARPOS_BOTTOM 4
#define QGBARPOS_FLOATING 5

/* Icon sizes. */
#define QGICONSIZE_SMALL 1
#define QGICONSIZE_MEDIUM 2
#define QGICONSIZE_LARGE 3

/* The library's exports, by name and ordinal: WEP 1, ZELDLGPROC 2, MANAGERPROC 3, ICONBARPROC 4.
 * MANAGERPROC and ICONBARPROC are the window procedures of "Manager03" and "QuickglyphBar03"
 * windows; ZELDLGPROC that of the module's dialog classes. */
intptr_t MANAGERPROC(uint16_t window, uint16_t message, uint16_t wParam, intptr_t lParam);
intptr_t ICONBARPROC(uint16_t window, uint16_t message, uint16_t wParam, intptr_t lParam);
intptr_t ZELDLGPROC(uint16_t window, uint16_t message, uint16_t wParam, intptr_t lParam);
int16_t WEP(int16_t exitType);

#ifdef __cplusplus
}
#endif

#endif /* MRVICN03_H */
