/* Numbers shared by the resource libraries and their users: the main program's menu command ids
   (which also number OMBRICNV's toolbar bitmaps and tooltips and the status-line help texts at
   IDS_STATUS_HELP_BASE + id), and the string ids that the error library uses by number.
   Plain #defines only, so that resource scripts include it too. */
#ifndef OMBREL_OMBRRES_H
#define OMBREL_OMBRRES_H

/* File */
#define IDM_FILE_NEW 95
#define IDM_FILE_MAIL 96
#define IDM_FILE_CONFIGURE_KRV 97
#define IDM_FILE_SAVE 98
#define IDM_FILE_SAVE_AS 99
#define IDM_FILE_OPEN 100
#define IDM_FILE_CLOSE 101
#define IDM_FILE_PRINT 103
#define IDM_FILE_PRINTER_SETUP 104
#define IDM_FILE_FAX 106
#define IDM_FILE_INSERT 107
#define IDM_FILE_EXPORT 108
#define IDM_FILE_OCR 109
#define IDM_FILE_STORAGE_GROUP 111
#define IDM_FILE_SELECT_SOURCE 122
#define IDM_FILE_ACQUIRE 123
#define IDM_FILE_EXIT 212
/* Edit */
#define IDM_EDIT_UNDO 213
#define IDM_EDIT_CUT 214
#define IDM_EDIT_COPY 215
#define IDM_EDIT_PASTE 216
#define IDM_EDIT_DELETE 217
#define IDM_EDIT_SELECT_ALL 219
#define IDM_EDIT_DESELECT_ALL 220
#define IDM_EDIT_SELECT_REGION 222
#define IDM_EDIT_LINK 223
#define IDM_EDIT_EMBED 224
#define IDM_FILE_STORED_IN_KRV 225
/* View */
#define IDM_VIEW_1PAGE 230
#define IDM_VIEW_2PAGES 231
#define IDM_VIEW_4PAGES 232
#define IDM_VIEW_NEXT_PAGE 233
#define IDM_VIEW_PREVIOUS_PAGE 234
#define IDM_VIEW_GOTO_PAGE 235
#define IDM_VIEW_ORIGINAL_SIZE 236
#define IDM_VIEW_TO_WINDOW 237
#define IDM_VIEW_HORIZONTALLY 238
#define IDM_VIEW_VERTICALLY 239
#define IDM_VIEW_ENHANCE 241
#define IDM_VIEW_REVERSE 242
#define IDM_VIEW_ZOOM_IN 244
#define IDM_VIEW_ZOOM_ORIGINAL 245
#define IDM_VIEW_ZOOM_OUT 246
#define IDM_VIEW_ROTATE_RIGHT 248
#define IDM_VIEW_ROTATE_LEFT 249
#define IDM_VIEW_ANNOTATIONS 251
#define IDM_VIEW_EDIT_MODE 252
#define IDM_VIEW_QUICKGLYPHS 253
/* Scanner */
#define IDM_SCAN_SELECT 260
#define IDM_SCAN_SETUP 261
#define IDM_SCAN_NEW_DOCUMENT 263
#define IDM_SCAN_PAGE 264
#define IDM_SCAN_ALL_PAGES 265
#define IDM_SCAN_RESCAN 266
/* Annotation */
#define IDM_ANN_NEW 270
#define IDM_ANN_DELETE 271
#define IDM_ANN_FIND_FIRST 273
#define IDM_ANN_FIND_NEXT 274
#define IDM_ANN_FIND_PREVIOUS 275
/* Tools, Window, Help */
#define IDM_TOOLS_QUICKGLYPHS 280
#define IDM_TOOLS_PREFERENCES 281
#define IDM_WINDOW_TILE 290
#define IDM_WINDOW_CASCADE 291
#define IDM_WINDOW_ARRANGE 293
#define IDM_HELP_CONTENTS 300
#define IDM_HELP_SEARCH 301
#define IDM_HELP_HOW_TO 306
#define IDM_HELP_ABOUT 308

/* OMBRICNV: the toolbar spacer's bitmap and description ids. */
#define IDB_SPACER 1

/* Status-line help: the text of command c is string IDS_STATUS_HELP_BASE + c. */
#define IDS_STATUS_HELP_BASE 9100

/* Strings the error library uses by number. */
#define IDS_LOW_MEMORY 1602
#define IDS_LOG_CREATE_FAILED 1603
#define IDS_LOG_TITLE 1604
#define IDS_LOG_LAST_RECORD 1605
#define IDS_LOG_COLUMNS 1606
#define IDS_LOG_OPEN_FAILED 1607
#define IDS_INTERNAL_ERROR_CODE 1608
#define IDS_RESDLL_LOAD_FAILED 4402
#define IDS_ERROR_4403 4403
#define IDS_STRING_LOAD_FAILED 8401

#endif
