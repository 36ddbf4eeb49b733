/* The Tabrix groupware programming interface as this system uses it: statuses and the records
 * its calls share. The calls themselves are reached through the bridge (qrbapi.h). */
#ifndef OMBREL_TABRIXAPI_H
#define OMBREL_TABRIXAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t TabrixStatus;
typedef uint16_t TabrixHandle; /* database, note, collection or memory handle; 0 is none */
typedef uint32_t TabrixNoteId;

#define TABRIX_NOERROR 0x0000
#define TABRIX_ERR_NOT_STARTED 0x0101  /* a call before TabrixInit */
#define TABRIX_ERR_IO 0x0102           /* the store could not be read or written */
#define TABRIX_ERR_NOT_FOUND 0x0103    /* no such database, view or setting */
#define TABRIX_ERR_BAD_HANDLE 0x0106
#define TABRIX_ERR_BAD_ARGUMENT 0x0107
#define TABRIX_ERR_ITEM_NOT_FOUND 0x0222
#define TABRIX_ERR_NOTE_NOT_FOUND 0x0225
#define TABRIX_ERR_NO_USER 0x0A01      /* no user identity on this workstation */

/* A note id with this bit set names a category entry of a view, not a note. */
#define TABRIX_NOTE_ID_CATEGORY 0x80000000u

/* Where a read of a collection starts: level 0, index 1 is the first entry. */
typedef struct TabrixCollectionPosition {
    uint16_t level;
    uint32_t index;
} TabrixCollectionPosition;

/* Navigation and mask values of QVXReadEntries as this system passes them. */
#define TABRIX_NAVIGATE_NEXT 1
#define TABRIX_READ_MASK_NOTEID 1u

#ifdef __cplusplus
}
#endif

#endif
