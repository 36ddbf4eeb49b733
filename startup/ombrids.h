/* Resource numbers of OMBR. Plain #defines, so that the resource script includes it too. */
#ifndef OMBREL_OMBRIDS_H
#define OMBREL_OMBRIDS_H

#define IDS_MAIN_WINDOW_CLASS 1
#define IDS_SPLASH_NOTICE_1 2
#define IDS_SPLASH_NOTICE_2 3
#define IDS_SPLASH_NOTICE_3 4
#define IDS_REAL_MODE_ERROR 5
#define IDS_PRODUCT_TITLE 6
#define IDS_SCANNER_WINDOW_CLASS 7
#define IDS_OTHER_PROGRAM_RUNNING 8
#define IDS_SPLASH_RELEASE 9
#define IDS_SPLASH_NOTICE_4 10
#define IDS_VIEWER_WINDOW_CLASS 11

#define IDB_SPLASH 1
#define IDI_SPLASH 2

#endif
