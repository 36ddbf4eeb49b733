/* The window-system numbers that the resource script names: window, dialog and control styles,
   virtual keys and system commands. Plain #defines, for the resource compiler. */
#ifndef OMBREL_RCDEFS_H
#define OMBREL_RCDEFS_H

/* Window styles sit in the high word of a style value and control styles in the low word, so they
   join with OR. The low numbers belong to one control class each: 0x0002 is ES_RIGHT, CBS_DROPDOWN
   or LBS_SORT. */
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
/* Equals WS_BORDER | WS_DLGFRAME, so a test for a caption must compare both bits. */
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
/* Shares its bit with WS_GROUP; the kind of window decides which is meant. */
#define WS_MINIMIZEBOX 0x00020000L

#define DS_SETFONT 0x0040L
#define DS_MODALFRAME 0x0080L

#define ES_LEFT 0x0000L
#define ES_RIGHT 0x0002L
#define ES_AUTOHSCROLL 0x0080L

#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L

#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L

#define SS_BLACKRECT 0x0004L
#define SS_GRAYRECT 0x0005L
#define SS_BLACKFRAME 0x0007L

#define BS_OWNERDRAW 0x000BL

#define VK_BACK 0x08
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79

#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_RESTORE 0xF120

#endif
