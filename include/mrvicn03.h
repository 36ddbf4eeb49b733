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

/* Manager messages, sent to the Manager03 window (WM_USER + n). Bar messages take the bar's number
 * in wParam; a number that names no bar answers 0 and changes nothing. String arguments are at
 * most 255 characters (a longer one answers 0); one stored in an 82-byte field (file names,
 * directories, commands, the fields of a QgIconName) at most 81; a description is cut to 120.
 * A null pointer where a record or string is expected answers 0. Pointers the module answers
 * (descriptions, commands, file names) point into its own records: the client neither frees nor
 * keeps them past the next message that changes the icon or set. QGM_GETSETNAME copies at most
 * 82 bytes, the terminator included. WM_USER + 54 is no manager message. */
#define QGM_BASE 0x0400
#define QGM_SETCLIENTPROCS (QGM_BASE + 1)
#define QGM_REPAINTBAR (QGM_BASE + 2)
#define QGM_SHOWBAR (QGM_BASE + 3)
#define QGM_HIDEBAR (QGM_BASE + 4)
#define QGM_MOVEBAR (QGM_BASE + 5)
#define QGM_SETBARPOSITION (QGM_BASE + 6)
#define QGM_LOADICONLIBRARY (QGM_BASE + 7)
#define QGM_LAYOUTDOCKEDBARS (QGM_BASE + 8)
#define QGM_CREATESETLIST (QGM_BASE + 9)
#define QGM_SELECTSETBYFILE (QGM_BASE + 10)
#define QGM_APPLYSET (QGM_BASE + 11)
#define QGM_CUSTOMIZE (QGM_BASE + 12)
#define QGM_GETICONFLAGS (QGM_BASE + 13)
#define QGM_GETICONID (QGM_BASE + 14)
#define QGM_SETICONDIR (QGM_BASE + 15)
#define QGM_FINDICONBYID (QGM_BASE + 16)
#define QGM_FINDICONBYNAME (QGM_BASE + 17)
#define QGM_REPLACEICONBYID (QGM_BASE + 18)
#define QGM_REPLACEICONBYNAME (QGM_BASE + 19)
#define QGM_RESETSETCURSOR (QGM_BASE + 20)
#define QGM_NEXTSET (QGM_BASE + 21)
#define QGM_GETSETDESCRIPTION (QGM_BASE + 22)
#define QGM_SELECTSETBYDESCRIPTION (QGM_BASE + 23)
#define QGM_SETTOGGLE (QGM_BASE + 24)
#define QGM_FORGETICON (QGM_BASE + 25)
#define QGM_NEXTICON (QGM_BASE + 26)
#define QGM_CLEARTOGGLE (QGM_BASE + 27)
#define QGM_SETLINEGAP (QGM_BASE + 28)
#define QGM_SETMAXLINES (QGM_BASE + 29)
#define QGM_NEWBAR (QGM_BASE + 30)
#define QGM_INSERTICON (QGM_BASE + 31)
#define QGM_MAKELISTBAR (QGM_BASE + 32)
#define QGM_SIZEBARTORECT (QGM_BASE + 33)
#define QGM_SELECTICONBYID (QGM_BASE + 34)
#define QGM_GETICONCOMMAND (QGM_BASE + 35)
#define QGM_GETICONDESCRIPTION (QGM_BASE + 36)
#define QGM_SETICONCOMMAND (QGM_BASE + 37)
#define QGM_SETICONDESCRIPTION (QGM_BASE + 38)
#define QGM_LOADCATALOGUE (QGM_BASE + 39)
#define QGM_GETICONFILE (QGM_BASE + 40)
#define QGM_GETBARFLAGS (QGM_BASE + 41)
#define QGM_GETBARRECT (QGM_BASE + 42)
#define QGM_GETBARPOSITION (QGM_BASE + 43)
#define QGM_ENABLEBAR (QGM_BASE + 44)
#define QGM_DISABLEBAR (QGM_BASE + 45)
#define QGM_DESTROYBAR (QGM_BASE + 46)
#define QGM_HIDECLOSEBOX (QGM_BASE + 47)
#define QGM_SHOWCLOSEBOX (QGM_BASE + 48)
#define QGM_OWNRECTOFF (QGM_BASE + 49)
#define QGM_OWNRECTON (QGM_BASE + 50)
#define QGM_NOSAVEON (QGM_BASE + 51)
#define QGM_NOSAVEOFF (QGM_BASE + 52)
#define QGM_SELECTBARSET (QGM_BASE + 53)
#define QGM_EDITICON (QGM_BASE + 55)
#define QGM_LOADICON (QGM_BASE + 56)
#define QGM_NEWFILEICON (QGM_BASE + 57)
#define QGM_SETICONFILE (QGM_BASE + 58)
#define QGM_GETSELECTEDICON (QGM_BASE + 59)
#define QGM_SELECTICONBYNAME (QGM_BASE + 60)
#define QGM_DELETEICON (QGM_BASE + 61)
#define QGM_GETFLOATRECT (QGM_BASE + 62)
#define QGM_GETICONLIBRARY (QGM_BASE + 63)
#define QGM_GETICONSIZE (QGM_BASE + 64)
#define QGM_NEWRESOURCEICON (QGM_BASE + 65)
#define QGM_CLOSEBOX3DON (QGM_BASE + 66)
#define QGM_CLOSEBOX3DOFF (QGM_BASE + 67)
#define QGM_MODALFRAMEON (QGM_BASE + 68)
#define QGM_MODALFRAMEOFF (QGM_BASE + 69)
#define QGM_CHECKICON (QGM_BASE + 70)
#define QGM_UNCHECKICON (QGM_BASE + 71)
#define QGM_GETSETNAME (QGM_BASE + 72)
#define QGM_RIGHTDESCON (QGM_BASE + 73)
#define QGM_RIGHTDESCOFF (QGM_BASE + 74)
#define QGM_FORWARDBARMESSAGES (QGM_BASE + 75)
#define QGM_SETSETLISTWORD (QGM_BASE + 76)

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

/* The library's exports, by name and ordinal: WEP 1, ZELDLGPROC 2, MANAGERPROC 3, ICONBARPROC 4,
 * DELETESETPROC 5, SAVESETPROC 6, ICONSIZEPROC 7, CONFIGUREPROC 8. MANAGERPROC and ICONBARPROC are the window procedures of "Manager03" and
 * "QuickglyphBar03" windows; ZELDLGPROC that of the module's dialog classes "IconsDialog03"
 * (placed on the application's top-level window) and "IconsDialog03NC" (left where its template
 * puts it). DELETESETPROC, SAVESETPROC, ICONSIZEPROC and CONFIGUREPROC are the dialog procedures
 * of the module's delete-set, save-set, icon-size and customisation dialogs (nonzero for the
 * messages they handle). */
intptr_t MANAGERPROC(uint16_t window, uint16_t message, uint16_t wParam, intptr_t lParam);
intptr_t ICONBARPROC(uint16_t window, uint16_t message, uint16_t wParam, intptr_t lParam);
intptr_t ZELDLGPROC(uint16_t window, uint16_t message, uint16_t wParam, intptr_t lParam);
int DELETESETPROC(uint16_t dialog, uint16_t message, uint16_t wParam, intptr_t lParam);
int SAVESETPROC(uint16_t dialog, uint16_t message, uint16_t wParam, intptr_t lParam);
int ICONSIZEPROC(uint16_t dialog, uint16_t message, uint16_t wParam, intptr_t lParam);
int CONFIGUREPROC(uint16_t dialog, uint16_t message, uint16_t wParam, intptr_t lParam);
int16_t WEP(int16_t exitType);

#ifdef __cplusplus
}
#endif

#endif /* MRVICN03_H */
