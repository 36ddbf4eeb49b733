/* KRV transport contract: the 13 entry points that every transport library exports by name and
 * the KRV client binds into its NetFunctionTable, with the headers that travel on the wire.
 *
 * Every entry point answers a 16-bit transport status, 0 for success. Usable from C and C++. */
#ifndef OMBREL_KRVNET_H
#define OMBREL_KRVNET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t NetStatus;
typedef uint16_t NetConnection;

/* Transport statuses the client tells apart; any other non-zero value is a failure of no
 * particular kind. */
#define NETERR_BUSY 0xF003       /* the server or the channel is busy */
#define NETERR_WENT_AWAY 0xF005  /* a send or receive failed or timed out, or the peer closed */
#define NETERR_NOT_ACCESS 0xF008 /* the target cannot be reached */
/* Answered by every entry point of a transport that is not initialised or was terminated: the
 * call touches no socket, file or memory of the old state. */
#define NETERR_NOT_READY 0x0001

/* The wait limit the client asks for around the replies of open and query requests
 * (NetSetTimeout), in seconds: 10 hours. */
#define KRV_LONG_WAIT_SECONDS 36000
/* NetSetTimeout values above this are taken as this. */
#define KRV_MAX_WAIT_SECONDS 36000

/* Bytes on the wire, little-endian: RpcRequestHeader {code, payload length},
 * RpcReplyHeader {status, payload length}, NetMessage {message, 0}. */
#define RPC_HEADER_SIZE 4
#define NET_MESSAGE_SIZE 4

NetStatus NetInitialize(const char* connectName, uint16_t mode, uint16_t traceFlag);
NetStatus NetConnect(const char* target, NetConnection* connection);
NetStatus NetSend(NetConnection connection, const void* data, uint16_t length, uint16_t* sent);
NetStatus NetReceive(NetConnection connection, void* buffer, uint16_t length, uint16_t* received);
/* Sends the RpcRequestHeader {code, length} and length payload bytes; sent may be null. */
NetStatus NetSendRpc(NetConnection connection, const void* payload, uint16_t length, uint16_t* sent,
                     uint16_t code);
/* Reads one RpcReplyHeader, places at most max payload bytes in buffer and sets *length (may be
 * null) to the number placed; *status receives the header's status. With max 0 only the header
 * is consumed, leaving raw data that follows for NetReceive. */
NetStatus NetReceiveRpc(NetConnection connection, void* buffer, uint16_t max, uint16_t* length,
                        uint16_t* status);
NetStatus NetSendMessage(NetConnection connection, uint16_t message, uint16_t closeAfter);
/* *message = the first word of the NetMessage read, 0 when none was read. */
NetStatus NetReceiveMessage(NetConnection connection, uint16_t* message, uint16_t closeAfter);
/* Returns at once; *available non-zero when a reply is waiting. */
NetStatus NetCheckDataAvail(NetConnection connection, uint16_t* available);
/* Non-zero: a wait limit of that many seconds for later sends and receives; 0: the limit in force
 * before the last non-zero call. */
NetStatus NetSetTimeout(uint16_t seconds);
NetStatus NetClose(NetConnection connection);
NetStatus NetTerminate(void);
NetStatus LogTrace(const char* text);

typedef NetStatus (*NetCheckDataAvailFn)(NetConnection, uint16_t*);
typedef NetStatus (*NetCloseFn)(NetConnection);
typedef NetStatus (*NetConnectFn)(const char*, NetConnection*);
typedef NetStatus (*NetInitializeFn)(const char*, uint16_t, uint16_t);
typedef NetStatus (*NetReceiveFn)(NetConnection, void*, uint16_t, uint16_t*);
typedef NetStatus (*NetReceiveMessageFn)(NetConnection, uint16_t*, uint16_t);
typedef NetStatus (*NetReceiveRpcFn)(NetConnection, void*, uint16_t, uint16_t*, uint16_t*);
typedef NetStatus (*NetSendFn)(NetConnection, const void*, uint16_t, uint16_t*);
typedef NetStatus (*NetSendMessageFn)(NetConnection, uint16_t, uint16_t);
typedef NetStatus (*NetSendRpcFn)(NetConnection, const void*, uint16_t, uint16_t*, uint16_t);
typedef NetStatus (*NetTerminateFn)(void);
typedef NetStatus (*NetSetTimeoutFn)(uint16_t);
typedef NetStatus (*LogTraceFn)(const char*);

/* The client's binding of one transport, in this order. */
typedef struct NetFunctionTable {
    NetCheckDataAvailFn NetCheckDataAvail;
    NetCloseFn NetClose;
    NetConnectFn NetConnect;
    NetInitializeFn NetInitialize;
    NetReceiveFn NetReceive;
    NetReceiveMessageFn NetReceiveMessage;
    NetReceiveRpcFn NetReceiveRpc;
    NetSendFn NetSend;
    NetSendMessageFn NetSendMessage;
    NetSendRpcFn NetSendRpc;
    NetTerminateFn NetTerminate;
    NetSetTimeoutFn NetSetTimeout;
    LogTraceFn LogTrace;
} NetFunctionTable;

#define NET_FUNCTION_COUNT 13

#ifdef __cplusplus
}
#endif

#endif
