/* KRV storage-server client: statuses, shared types and the exported calls.
 *
 * Every KRV call answers a 16-bit KRV status: 0 (KRV_SUCCESS) or one of the codes below.
 * Usable from C and C++. */
#ifndef OMBREL_KRVAPI_H
#define OMBREL_KRVAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t KrvStatus;

/* Statuses. 0xF058 and 0xF062 are never produced; KRV_NOT_LOGGED_ON has no text. */
#define KRV_SUCCESS 0x0000
#define KRV_NO_MEMORY 0xF03D
#define KRV_SERVER_SHUTTING_DOWN 0xF03E
#define KRV_RPC_NOT_FOUND 0xF03F
#define KRV_INIT_FAILED 0xF040
#define KRV_TERM_FAILED 0xF041
#define KRV_WORKSTATION_ERROR 0xF042
#define KRV_SERVER_ERROR 0xF043
#define KRV_INVALID_OBJECT_HANDLE 0xF044
#define KRV_INVALID_ACCESS_HANDLE 0xF045
#define KRV_ALREADY_OPEN 0xF046
#define KRV_INVALID_PARAMETER 0xF047
#define KRV_INVALID_PRIORITY 0xF048
#define KRV_INVALID_ACCESS_MODE 0xF049
#define KRV_ACCESS_DENIED 0xF04A
#define KRV_INVALID_PASSWORD 0xF04B
#define KRV_INVALID_ORIGIN 0xF04C
#define KRV_DOS_ERROR 0xF04D
#define KRV_OS2_ERROR 0xF04E
#define KRV_INVALID_STG_GROUP 0xF04F
#define KRV_MOUNT_FAILED 0xF050
#define KRV_STORAGE_LIMIT 0xF051
#define KRV_NO_UNIQUE_ID 0xF052
#define NETWORK_FAILURE 0xF053
#define KRV_CONFIG_ERROR 0xF054
#define KRV_NEGATIVE_SEEK 0xF055
#define KRV_OBJECTS_OPEN 0xF056
#define KRV_INVALID_CLIENT 0xF057
#define KRV_TOO_MANY_TIMERS 0xF059
#define KRV_ABORT_SUCCEEDED 0xF05A
#define KRV_MOUNT_REQUIRED 0xF05B
#define KRV_INVALID_ABORT_ID 0xF05C
#define KRV_MAIL_NOTIFY_FAILED 0xF05D
#define KRV_MOUNT_CANCELLED 0xF05E
#define KRV_CLIENT_ID_FAILED 0xF05F
#define KRV_NOT_LOGGED_ON 0xF060
#define KRV_NOT_ACCESSIBLE 0xF061
#define KRV_DISK_FULL 0xF063
#define KRV_INVALID_APP_TAG 0xF064
#define SER_BUSY 0xF0A1
#define SERVER_WENT_AWAY 0xF0A2
#define SERVER_NOT_ACCESS 0xF0A3

/* The buffer KrvGetMsgString fills must hold this many bytes (the longest text and its terminator). */
#define KRV_MSG_BUFFER_SIZE 125

/* Field widths of the calls and of the wire records. */
#define KRV_OBJECT_ID_SIZE 64     /* at most 63 characters and the terminator */
#define KRV_PASSWORD_SIZE 13      /* at most 12 characters and the terminator */
#define KRV_USER_NAME_SIZE 81     /* at most 80 characters and the terminator */
#define KRV_APP_TAG_SIZE 9        /* at most 8 characters and the terminator */
#define KRV_STG_GROUP_NAME_SIZE 36
#define KRV_STAGE_DATA_SIZE 40
#define KRV_MAIL_DOMAIN_SIZE 32   /* at most 31 characters and the terminator */

/* The client's I/O buffer, and the raw-data piece size of the TCP/IP and file-pipe transports. */
#define KRV_IO_BUFFER_SIZE 16386

/* Run-time transport types, chosen from the transport library's name. */
#define TRANSPORT_SPX 0
#define TRANSPORT_NAMED_PIPE 1
#define TRANSPORT_TCPIP 2
#define TRANSPORT_FILE_PIPE 3

/* Access modes and priorities of the object calls. */
#define KRV_MODE_READ 1
#define KRV_MODE_READ_WRITE 2

/* What a caller holds after log-on; it never writes the block. */
typedef struct ClientHandle {
    uint32_t clientId;
    uint16_t connection;
} ClientHandle;

/* The cell holding the server's access handle of one open object. */
typedef uint16_t AccessHandleCell;

/* Log-on: reads krvclint.ini, loads the transport and the bridge, connects and logs on; *out
 * receives the ClientHandle, which the caller passes to the object calls and finally to
 * KrvClientExit, which logs off and frees it. */
KrvStatus KrvClientInit(ClientHandle** out);
KrvStatus KrvClientExit(ClientHandle* client);

/* The server configuration: dialog "Select KRV" (from krvres.dll) lets the user choose the server
 * the next log-on uses and keep a list of up to ten servers, each with its transport and the
 * transport's parameter (dialog "KRV Configuration"). The list goes to section [config] of
 * krvclint.ini (created empty in the current directory when the search finds none), the chosen
 * server's CONNECT_NAME and DLL_NAME to [server], and UseKrv ("1" or "0") to [User] of OMBR.INI in
 * the Windows directory, when that file exists. owner is a 16-bit window handle. *changedOut is 1
 * when the choice changed (the change takes effect at the next log-on), else 0; with warnFlag set
 * a change is also told in a message box. KRV_INVALID_PARAMETER for an owner that is no window or a
 * null changedOut; KRV_DOS_ERROR when krvres.dll cannot be loaded or the dialog cannot be shown
 * (*changedOut 0, nothing written). */
KrvStatus KrvConfig(uint16_t owner, uint16_t* changedOut, uint16_t warnFlag);

/* The object calls. A cell comes from a create with its open flag, or an open, and is given back
 * by KrvCloseObject. Out pointers must be given (KRV_INVALID_PARAMETER otherwise). The object id
 * buffer of a create holds KRV_OBJECT_ID_SIZE bytes. Seek origins: 0 the start, 1 the current
 * position, 2 the end (the offset is added to the end). */
KrvStatus KrvCreateObject(uint16_t createArgument, uint16_t openFlag, const char* password, ClientHandle* client,
                          char* objectIdOut, AccessHandleCell** cellOut);
KrvStatus KrvOpenObject(const char* objectId, const char* password, uint8_t accessMode, uint8_t priority,
                        ClientHandle* client, AccessHandleCell** cellOut);
KrvStatus KrvReopenObject(AccessHandleCell* cell, uint8_t accessMode, uint16_t reopenArgument);
KrvStatus KrvReadObject(AccessHandleCell* cell, void* buffer, uint16_t count, uint16_t* countRead);
KrvStatus KrvWriteObject(AccessHandleCell* cell, const void* data, uint16_t count, uint16_t* countWritten);
KrvStatus KrvSeekObject(AccessHandleCell* cell, int32_t offset, uint8_t origin, int32_t* newPosition);
/* One resize request; its argument is passed to the server unchanged, and where the object is cut
 * is the server's. krvserver cuts (or extends with zeros) at the handle's position as the server
 * holds it: where the handle's last read or write ended, or where the last seek the server
 * answered led. A seek this library answers itself (from the start within the known size, or to
 * the known end) does not reach the server and does not move that place. */
KrvStatus KrvResizeObject(AccessHandleCell* cell, uint16_t resizeArgument);
KrvStatus KrvCloseObject(AccessHandleCell* cell, uint16_t closeFlag);
KrvStatus KrvDeleteObject(const char* objectId, const char* password);

/* What KrvQueryObject fills: the server's 24-byte record, packed and little-endian as it
 * travels. Dates are DOS dates: day in bits 0-4, month in bits 5-8, years since 1980 in bits 9-15.
 * Before log-on only objectState is written, with KRV_STATE_NOT_LOGGED_ON. */
#pragma pack(push, 1)
typedef struct ObjectInfo {
    uint8_t objectState;
    uint8_t state2;
    uint32_t value32;
    uint16_t date1;
    uint16_t reserved8;
    uint16_t date2;
    uint16_t date3;
    uint16_t date4;
    uint16_t date5;
    uint32_t reserved18;
    uint16_t value16;
} ObjectInfo;

/* One storage group's name as the server sends it. */
typedef struct StgGroupName {
    char name[KRV_STG_GROUP_NAME_SIZE];
} StgGroupName;
#pragma pack(pop)

#define KRV_STATE_NOT_LOGGED_ON 7
/* The buffer KrvQueryMail fills must hold this many bytes. */
#define KRV_MAIL_BUFFER_SIZE 1024

/* Queries, tags, storage groups, mail and stage requests. Out pointers must be given
 * (KRV_INVALID_PARAMETER otherwise); priorities are 1, 2 or 3.
 *
 * KrvQueryObject answers before log-on too (see ObjectInfo). KrvQueryObjectStgGroupNames sets
 * *count to the number of groups and, when there are any, *block to a new block of that many
 * records, which the caller frees with KrvFree (*block stays null for none). KrvFree accepts null.
 * KrvQueryMail copies the server's mail text, at most KRV_MAIL_BUFFER_SIZE bytes, into buffer.
 * KrvGetAppTag fills tag (KRV_APP_TAG_SIZE bytes) with at most 8 characters and a terminator;
 * KrvSetAppTag takes a tag of at most 8 characters.
 * KrvMailObject asks the server to mail the object; when nobody is logged on it puts a stage
 * request into the Tabrix mail router instead (client may then be null) and answers
 * KRV_MAIL_NOTIFY_FAILED when that fails. KrvStageObject2 sends two texts of the caller's (null:
 * empty; together no longer than a request carries) and KRV_STAGE_DATA_SIZE bytes of caller data
 * (null: zeros); KrvStageObject sends empty texts and zeros. */
KrvStatus KrvQueryObject(const char* objectId, ObjectInfo* out);
KrvStatus KrvQueryObjectStgGroupNames(uint16_t* count, StgGroupName** block);
KrvStatus KrvFree(void* block);
KrvStatus KrvQueryMail(void* buffer);
KrvStatus KrvGetAppTag(const char* objectId, char* tag);
KrvStatus KrvSetAppTag(const char* objectId, const char* tag);
KrvStatus KrvChangeObjectStgGroup(const char* objectId, uint16_t stgGroup, const char* password);
KrvStatus KrvMailObject(const char* objectId, const char* password, uint8_t priority, ClientHandle* client,
                        int16_t mailArgument);
KrvStatus KrvStageObject(const char* objectId, const char* password, uint8_t priority, ClientHandle* client);
KrvStatus KrvStageObject2(const char* objectId, const char* password, uint8_t priority, ClientHandle* client,
                          const char* text1, const char* text2, const void* callerData);

/* The asynchronous open. KrvWaitOpenObject2 sends the open and returns at once with an abort id;
 * a one-second timer (timer procedure AsyncOpenObject, run from the caller's message loop) then
 * looks for the server's answer and, once it has come, sends window WM_ASYNC_OPEN_DONE: wParam is
 * the status, lParam the address of the new cell (also stored in *cellOut) on success, else 0. The
 * caller closes that cell with KrvCloseObject. An open that has had no answer after
 * KRV_LONG_WAIT_SECONDS (krvnet.h) ends with SERVER_WENT_AWAY.
 * - One open at a time: a second while one is pending is refused with KRV_INVALID_PARAMETER.
 *   A timer that cannot be had answers KRV_TOO_MANY_TIMERS; nothing is sent then.
 * - Until the answer has come, every call that would send a request answers SER_BUSY and sends
 *   nothing (the answer travels on the same connection); KrvClientExit too.
 * - KrvAbortOpen(abort id) answers 0 when the abort is registered, 1 when one is already under
 *   way, KRV_INVALID_ABORT_ID when no open is pending or the id is not the pending one's. After an
 *   abort the window gets no message; an object the server opened all the same is closed again.
 * user1 and user2 are kept for the caller and not used. Windows are 16-bit window handles. */
#define WM_ASYNC_OPEN_DONE 0x0401
/* States of the pending open. */
#define ASYNC_WAITING 0
#define ASYNC_ABORT_ASKED 1
#define ASYNC_ABORT_SENT 2
#define ASYNC_CLOSING 3
KrvStatus KrvWaitOpenObject(const char* objectId, const char* password, uint8_t accessMode, uint8_t priority,
                            ClientHandle* client, uint16_t window, AccessHandleCell** cellOut, uint16_t* abortIdOut);
KrvStatus KrvWaitOpenObject2(const char* objectId, const char* password, uint8_t accessMode, AccessHandleCell** cellOut,
                             uint8_t priority, ClientHandle* client, uint16_t window, uint32_t user1, uint32_t user2,
                             uint16_t* abortIdOut);
void AsyncOpenObject(uint16_t window, uint16_t message, uint16_t timerId, uint32_t time);
KrvStatus KrvAbortOpen(uint16_t abortId);

/* The forwarding entry points, in the main program's calling shapes: each calls the KRV call it
 * names and answers its status unchanged. They pass an empty object password, and "storage
 * profile" is a storage group. An argument slot the call does not use is a parameter of the
 * slot's width (OmbrKrvSlot4, 8 and 12), so the arguments keep their places.
 * OmbrKrvMailObject always passes the mail argument 2. OmbrKrvQueryObject fills ObjectInfoWords
 * from the object's record, each DOS date unpacked into day, month and years since 1980
 * (0x1F21: 1, 9, 15); before log-on objectState is KRV_STATE_NOT_LOGGED_ON and the rest 0; on a
 * failure out is left as it was. */
typedef uint32_t OmbrKrvSlot4;
typedef uint64_t OmbrKrvSlot8;
typedef struct OmbrKrvSlot12 {
    uint32_t unused[3];
} OmbrKrvSlot12;

#pragma pack(push, 1)
typedef struct ObjectInfoWords {
    uint8_t objectState;
    uint8_t state2;
    uint32_t value32;
    uint16_t dates[5][3]; /* ObjectInfo's date1 to date5, each {day, month, years since 1980} */
    uint16_t value16;
    uint8_t zero;          /* always 0 */
} ObjectInfoWords;
#pragma pack(pop)

int16_t OmbrKrvLoadErrorString(uint16_t status, char* buffer);
KrvStatus OmbrKrvAbortOpen(OmbrKrvSlot4 unused, uint16_t abortId);
KrvStatus OmbrKrvCloseObject(OmbrKrvSlot4 unused, AccessHandleCell* cell, uint16_t closeFlag);
KrvStatus OmbrKrvCreateObject(ClientHandle* client, uint16_t createArgument, uint16_t openFlag, OmbrKrvSlot8 unused,
                              char* objectIdOut, AccessHandleCell** cellOut);
KrvStatus OmbrKrvOpenObject(ClientHandle* client, const char* objectId, OmbrKrvSlot4 unused, uint8_t accessMode,
                            uint8_t priority, AccessHandleCell** cellOut);
KrvStatus OmbrKrvReadObject(OmbrKrvSlot4 unused, AccessHandleCell* cell, void* buffer, uint16_t count,
                            uint16_t* countRead);
KrvStatus OmbrKrvReopenObject(OmbrKrvSlot4 unused, AccessHandleCell* cell, uint8_t accessMode, uint16_t reopenArgument);
KrvStatus OmbrKrvSeekObject(OmbrKrvSlot4 unused, AccessHandleCell* cell, int32_t offset, uint8_t origin,
                            int32_t* newPosition);
KrvStatus OmbrKrvWaitOpenObject(ClientHandle* client, const char* objectId, OmbrKrvSlot4 unused, uint8_t accessMode,
                                uint8_t priority, AccessHandleCell** cellOut, uint16_t window, uint32_t user1,
                                uint32_t user2, uint16_t* abortIdOut);
KrvStatus OmbrKrvWriteObject(OmbrKrvSlot4 unused, AccessHandleCell* cell, const void* data, uint16_t count,
                             uint16_t* countWritten);
KrvStatus OmbrKrvResizeObject(OmbrKrvSlot4 unused, AccessHandleCell* cell, uint16_t resizeArgument);
KrvStatus OmbrKrvDeleteObject(OmbrKrvSlot4 unused, const char* objectId, OmbrKrvSlot4 unused2);
KrvStatus OmbrKrvLogoff(ClientHandle* client);
KrvStatus OmbrKrvLogon(ClientHandle** out, OmbrKrvSlot12 unused);
KrvStatus OmbrKrvMailObject(ClientHandle* client, const char* objectId, OmbrKrvSlot4 unused, uint8_t priority,
                            OmbrKrvSlot4 unused2);
KrvStatus OmbrKrvQueryObject(OmbrKrvSlot4 unused, const char* objectId, ObjectInfoWords* out);
KrvStatus OmbrKrvStageObject(ClientHandle* client, const char* objectId, OmbrKrvSlot4 unused, uint8_t priority,
                             const void* callerData);
KrvStatus OmbrKrvChangeStorageProfile(OmbrKrvSlot4 unused, const char* objectId, OmbrKrvSlot4 unused2,
                                      uint16_t stgGroup);
KrvStatus OmbrKrvQueryStorageProfileNames(OmbrKrvSlot4 unused, uint16_t* count, StgGroupName** block);

/* Copies the text of a status into buffer (KRV_MSG_BUFFER_SIZE bytes) and answers 1; for a status
 * without a text writes "Unknown KRV API error = <status>" and answers 0. Needs no log-on. */
int16_t KrvGetMsgString(uint16_t status, char* buffer);

#ifdef __cplusplus
}
#endif

#endif
