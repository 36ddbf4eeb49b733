// The object calls: create, open, reopen, read, write, seek, resize, close and delete, with the
// list of open objects that lets reads and writes tell the server the position and answers many
// seeks without a request.
#include <cstring>
#include <memory>

#include "krvapi.h"
#include "platform/kernel/memory.h"
#include "storage/client/args.h"
#include "storage/client/client_state.h"
#include "storage/client/net_state.h"
#include "storage/client/raw_data.h"
#include "storage/client/request.h"

namespace krv {
namespace {

// ---- the open-object list ----

OpenObjectNode* findNode(std::uint16_t handle) {
    for (OpenObjectNode* n = client().openObjects; n; n = n->next)
        if (n->accessHandle == handle) return n;
    return nullptr;
}

void appendNode(OpenObjectNode* node) {
    OpenObjectNode** at = &client().openObjects;
    while (*at) at = &(*at)->next;
    node->next = nullptr;
    *at = node;
}

OpenObjectNode* newNode() { return static_cast<OpenObjectNode*>(plat::GlobalAlloc(sizeof(OpenObjectNode))); }

// The node of handle, reused where it stands or taken from spare (which the call then owns; null
// spare: a new one is allocated, null when memory runs out); size and position become unset.
OpenObjectNode* addOpenObject(std::uint16_t handle, OpenObjectNode*& spare) {
    trace("@addOpenObject()\n");
    OpenObjectNode* n = findNode(handle);
    if (!n) {
        n = spare ? spare : newNode();
        spare = nullptr;
        if (!n) return nullptr;
        n->accessHandle = handle;
        appendNode(n);
    }
    n->size = -1;
    n->position = -1;
    return n;
}

OpenObjectNode* fileOpenObject(std::uint16_t handle) {
    trace("@fileOpenObject()\n");
    if (OpenObjectNode* n = findNode(handle)) return n;
    OpenObjectNode* none = nullptr;
    return addOpenObject(handle, none);
}

void deleteOpenObject(std::uint16_t handle) {
    trace("@deleteOpenObject()\n");
    for (OpenObjectNode** at = &client().openObjects; *at; at = &(*at)->next) {
        if ((*at)->accessHandle == handle) {
            OpenObjectNode* n = *at;
            *at = n->next;
            plat::GlobalFree(n);
            return;
        }
    }
}

// Cell and node of a new open object, had before the request: once the server has opened the
// object, memory running out could only leave it open there with no cell for the caller.
struct OpenResources {
    AccessHandleCell* cell = nullptr;
    OpenObjectNode* node = nullptr;
    bool had() const { return cell && node; }
    ~OpenResources() {
        plat::GlobalFree(cell);
        plat::GlobalFree(node);
    }
    OpenResources() {
        cell = static_cast<AccessHandleCell*>(plat::GlobalAlloc(sizeof(AccessHandleCell)));
        node = newNode();
    }
    // Hands the cell to the caller and files the node (or the one the handle already has).
    AccessHandleCell* open(std::uint16_t handle, std::int32_t size, std::int32_t position) {
        OpenObjectNode* n = addOpenObject(handle, node);
        n->size = size;
        n->position = position;
        *cell = handle;
        AccessHandleCell* c = cell;
        cell = nullptr;
        return c;
    }
};

// The reply's record of size bytes. These replies have a fixed size: one of another length is
// not the reply to this request (a seek answered with a write's reply would read its count and
// size as a position) and is refused.
template <typename Rec>
bool decodeReply(const Reply& r, Rec& rec, std::size_t size) {
    if (r.length != size) return false;
    wire::Reader rd(r.data, size);
    return proto::decode(rd, rec);
}

// The checks of a read or a write and its request record. Answers kProceed when the request is
// to be sent, else the call's result.
constexpr std::uint16_t kProceed = 1;
std::uint16_t prepareIo(AccessHandleCell* cell, const void* bytes, std::uint16_t count, std::uint16_t* countOut,
                        OpenObjectNode*& node, proto::ObjectIoRequest& rq) {
    if (!countOut) return KRV_INVALID_PARAMETER;
    if (count == 0) {
        *countOut = 0;
        return KRV_SUCCESS;
    }
    if (!cell) return KRV_INVALID_ACCESS_HANDLE;
    if (!bytes) return KRV_INVALID_PARAMETER;
    node = fileOpenObject(*cell);
    if (!node) return KRV_NO_MEMORY;
    rq.handle = *cell;
    rq.count = count;
    rq.clientId = client().clientId;
    rq.position = node->position;
    return kProceed;
}

}  // namespace

// The list's entry for an object the asynchronous open has opened (async_open.h).
void fileAsyncOpened(std::uint16_t handle) {
    OpenObjectNode* none = nullptr;
    addOpenObject(handle, none);
}

}  // namespace krv

using namespace krv;

extern "C" {

KrvStatus KrvCreateObject(std::uint16_t createArg, std::uint16_t openFlag, const char* password, ClientHandle* handle,
                          char* objectId, AccessHandleCell** cellOut) {
    KRV_ENTER("KrvCreateObject");
    if (!objectId || !cellOut) return KRV_INVALID_PARAMETER;
    if (badPassword(password)) return KRV_INVALID_PASSWORD;
    if (!handle) return KRV_INVALID_CLIENT;
    *cellOut = nullptr;
    OpenResources res;
    if (openFlag && !res.had()) return KRV_NO_MEMORY;

    proto::CreateObjectRequest rq;
    rq.createArg = createArg;
    rq.openFlag = openFlag;
    std::memcpy(rq.password, password, std::strlen(password) + 1);
    rq.clientId = handle->clientId;
    Reply reply;
    if (std::uint16_t st = exchangeRecord(proto::RPC_CREATE_OBJECT, rq, reply); st != 0) return st;
    if (reply.status) return reply.status;
    proto::CreateObjectReply out;
    out.hasHandle = openFlag != 0;
    if (!decodeReply(reply, out, KRV_OBJECT_ID_SIZE + (openFlag ? 2u : 0u))) return handleNetError(NETWORK_FAILURE);
    std::memcpy(objectId, out.objectId, KRV_OBJECT_ID_SIZE);
    if (openFlag) *cellOut = res.open(out.handle, 0, 0);
    return KRV_SUCCESS;
}

KrvStatus KrvOpenObject(const char* objectId, const char* password, std::uint8_t mode, std::uint8_t priority,
                        ClientHandle* handle, AccessHandleCell** cellOut) {
    KRV_ENTER("KrvOpenObject");
    if (!cellOut) return KRV_INVALID_PARAMETER;
    *cellOut = nullptr;
    if (badObjectId(objectId)) return KRV_INVALID_OBJECT_HANDLE;
    if (badPassword(password)) return KRV_INVALID_PASSWORD;
    if (!handle) return KRV_INVALID_CLIENT;
    if (mode != KRV_MODE_READ && mode != KRV_MODE_READ_WRITE) return KRV_INVALID_ACCESS_MODE;
    if (priority < 1 || priority > 3) return KRV_INVALID_PRIORITY;
    OpenResources res;
    if (!res.had()) return KRV_NO_MEMORY;

    proto::OpenObjectRequest rq;
    std::memcpy(rq.objectId, objectId, std::strlen(objectId) + 1);
    std::memcpy(rq.password, password, std::strlen(password) + 1);
    rq.mode = mode;
    rq.priority = priority;
    rq.clientId = handle->clientId;
    Reply reply;
    if (std::uint16_t st = exchangeRecord(proto::RPC_OPEN_OBJECT, rq, reply, proto::kReplyMax, true); st != 0) return st;
    if (reply.status) return reply.status;
    proto::OpenObjectReply out;
    if (!decodeReply(reply, out, 6)) return handleNetError(NETWORK_FAILURE);
    *cellOut = res.open(out.handle, out.size, 0);
    return KRV_SUCCESS;
}

KrvStatus KrvReopenObject(AccessHandleCell* cell, std::uint8_t mode, std::uint16_t reopenArg) {
    KRV_ENTER("KrvReopenObject");
    if (!cell) return KRV_INVALID_ACCESS_HANDLE;
    if (mode != KRV_MODE_READ && mode != KRV_MODE_READ_WRITE) return KRV_INVALID_ACCESS_MODE;
    // The node for a handle the list does not hold yet.
    std::unique_ptr<OpenObjectNode, plat::GlobalDeleter> spare(newNode());
    proto::ReopenObjectRequest rq;
    rq.handle = *cell;
    rq.mode = mode;
    rq.reopenArg = reopenArg;
    rq.clientId = client().clientId;
    Reply reply;
    std::uint16_t st = exchangeRecord(proto::RPC_REOPEN_OBJECT, rq, reply, proto::kReplyMax, false, "KrvReopenObject");
    if (st != 0) return st;
    if (reply.status) return reply.status;
    proto::HandleReply out;
    if (!decodeReply(reply, out, 2)) return handleNetError(NETWORK_FAILURE);
    OpenObjectNode* n = findNode(*cell);
    if (!n) {
        OpenObjectNode* given = spare.release();
        n = addOpenObject(*cell, given);
        spare.reset(given);
    }
    // Without a node the object stays usable; its size and position are then asked of the server.
    if (n) {
        n->accessHandle = out.handle;
        n->size = -1;
        n->position = -1;
    }
    *cell = out.handle;
    return KRV_SUCCESS;
}

KrvStatus KrvReadObject(AccessHandleCell* cell, void* buffer, std::uint16_t count, std::uint16_t* countRead) {
    KRV_ENTER("KrvReadObject");
    OpenObjectNode* n = nullptr;
    proto::ObjectIoRequest rq;
    if (std::uint16_t st = prepareIo(cell, buffer, count, countRead, n, rq); st != kProceed) return st;
    trace("KrvReadObject - Before My net receive RPC\n");
    Reply reply;
    std::uint16_t st = exchangeRecord(proto::RPC_READ_OBJECT, rq, reply, 0, false, "KrvReadObject");
    if (st != 0) return st;
    if (reply.status) return reply.status;
    trace("KrvReadObject - After My net receive RPC\n");
    std::uint16_t total = 0;
    st = receiveReadData(client().connection, client().transportType, client().ioBuffer,
                         static_cast<std::uint8_t*>(buffer), count, &total);
    *countRead = total;
    if (st != 0) return st;
    if (n->position >= 0) n->position = static_cast<std::int32_t>(std::int64_t{n->position} + total);
    return KRV_SUCCESS;
}

KrvStatus KrvWriteObject(AccessHandleCell* cell, const void* data, std::uint16_t count, std::uint16_t* countWritten) {
    tracef("KrvWriteObject: bytesToWrite=%u\n", count);
    KRV_ENTER("KrvWriteObject");
    OpenObjectNode* n = nullptr;
    proto::ObjectIoRequest rq;
    if (std::uint16_t st = prepareIo(cell, data, count, countWritten, n, rq); st != kProceed) return st;
    std::uint8_t payload[proto::kObjectIoRequestSize];
    wire::Writer w(payload, sizeof payload);
    proto::encode(w, rq);
    std::uint16_t sent = 0;
    const NetConnection conn = client().connection;
    // The request and its raw data are sent here, not through exchange: the same rule holds.
    if (client().answerOutstanding) return SER_BUSY;
    if (std::uint16_t st = repliesOutOfStep(conn); st != 0) return st;
    if (NetStatus ns = net().fn.NetSendRpc(conn, payload, static_cast<std::uint16_t>(w.size()), &sent, proto::RPC_WRITE_OBJECT); ns != 0)
        return handleNetError(ns);
    tracef("KrvWriteObject: after NetSendRpc, wNumWriteBytes=%u, wA=%u\n", static_cast<unsigned>(w.size()), sent);
    if (std::uint16_t st = sendWriteData(conn, static_cast<const std::uint8_t*>(data), count); st != 0) return st;
    Reply reply;
    if (NetStatus ns = net().fn.NetReceiveRpc(conn, reply.data, proto::kReplyMax, &reply.length, &reply.status);
        ns != 0 || reply.length > proto::kReplyMax)
        return handleNetError(ns ? ns : NETWORK_FAILURE);
    if (reply.status) {
        trace("KrvWriteObject: NetReceiveRpc returned non-zero wReqRet\n");
        return reply.status;
    }
    proto::WriteObjectReply out;
    // More written than was sent cannot be: such a reply is not believed.
    if (!decodeReply(reply, out, 6) || out.written > count) return handleNetError(NETWORK_FAILURE);
    *countWritten = out.written;
    n->size = out.size;
    if (n->position >= 0) n->position = static_cast<std::int32_t>(std::int64_t{n->position} + out.written);
    tracef("KrvWriteObject - done: wStatus=%u, bytesW=%u\n", 0u, out.written);
    return KRV_SUCCESS;
}

KrvStatus KrvSeekObject(AccessHandleCell* cell, std::int32_t offset, std::uint8_t origin, std::int32_t* newPosition) {
    KRV_ENTER("KrvSeekObject");
    if (!cell) return KRV_INVALID_ACCESS_HANDLE;
    if (origin > 2) return KRV_INVALID_ORIGIN;
    if (!newPosition) return KRV_INVALID_PARAMETER;
    OpenObjectNode* n = fileOpenObject(*cell);
    if (!n) return KRV_NO_MEMORY;
    // Answered here when the list knows enough: from the start within the known object, and from
    // the end back into it. A negative result, or one past the known end, is the server's to
    // answer (it owns KRV_NEGATIVE_SEEK).
    if (origin == 0 && n->position >= 0 && offset >= 0 && offset <= n->size) {
        *newPosition = n->position = offset;
        return KRV_SUCCESS;
    }
    if (origin == 2 && n->size >= 0 && offset <= 0 && std::int64_t{n->size} + offset >= 0) {
        *newPosition = n->position = static_cast<std::int32_t>(std::int64_t{n->size} + offset);
        return KRV_SUCCESS;
    }
    proto::SeekObjectRequest rq;
    rq.handle = *cell;
    rq.offset = offset;
    rq.origin = origin;
    // The server's current position misses the seeks answered here: from a position the list
    // knows, a seek from the current position is sent as the seek from the start it stands for.
    if (origin == 1 && n->position >= 0) {
        const std::int64_t to = std::int64_t{n->position} + offset;
        if (to >= INT32_MIN && to <= INT32_MAX) {
            rq.offset = static_cast<std::int32_t>(to);
            rq.origin = 0;
        }
    }
    rq.clientId = client().clientId;
    Reply reply;
    std::uint16_t st = exchangeRecord(proto::RPC_SEEK_OBJECT, rq, reply, proto::kReplyMax, false, "KrvSeekObject");
    if (st != 0) return st;
    if (reply.status) return reply.status;
    proto::PositionReply out;
    if (!decodeReply(reply, out, 4) || out.position < 0) return handleNetError(NETWORK_FAILURE);
    *newPosition = n->position = out.position;
    // The end itself tells the size; an end plus an offset does too, once the offset is taken off.
    if (origin == 2) {
        std::int64_t size = std::int64_t{out.position} - offset;
        n->size = size >= 0 && size <= INT32_MAX ? static_cast<std::int32_t>(size) : -1;
    }
    return KRV_SUCCESS;
}

KrvStatus KrvResizeObject(AccessHandleCell* cell, std::uint16_t resizeArg) {
    KRV_ENTER("KrvResizeObject");
    if (!cell) return KRV_INVALID_ACCESS_HANDLE;
    proto::ResizeObjectRequest rq;
    rq.handle = *cell;
    rq.resizeArg = resizeArg;
    rq.clientId = client().clientId;
    Reply reply;
    if (std::uint16_t st = exchangeRecord(proto::RPC_RESIZE_OBJECT, rq, reply); st != 0) return st;
    // The object's size is the server's now; a seek to the end asks it again.
    if (reply.status == 0)
        if (OpenObjectNode* n = findNode(*cell)) n->size = -1;
    return reply.status;
}

KrvStatus KrvCloseObject(AccessHandleCell* cell, std::uint16_t closeFlag) {
    KRV_ENTER("KrvCloseObject");
    if (!cell) return KRV_INVALID_ACCESS_HANDLE;
    proto::CloseObjectRequest rq;
    rq.handle = *cell;
    rq.closeFlag = closeFlag;
    rq.clientId = client().clientId;
    Reply reply;
    if (std::uint16_t st = exchangeRecord(proto::RPC_CLOSE_OBJECT, rq, reply); st != 0) return st;
    deleteOpenObject(*cell);
    plat::GlobalFree(cell);
    return reply.status;
}

KrvStatus KrvDeleteObject(const char* objectId, const char* password) {
    KRV_ENTER("KrvDeleteObject");
    if (badObjectId(objectId)) return KRV_INVALID_OBJECT_HANDLE;
    if (badPassword(password)) return KRV_INVALID_PASSWORD;
    proto::DeleteObjectRequest rq;
    std::memcpy(rq.objectId, objectId, std::strlen(objectId) + 1);
    std::memcpy(rq.password, password, std::strlen(password) + 1);
    Reply reply;
    if (std::uint16_t st = exchangeRecord(proto::RPC_DELETE_OBJECT, rq, reply); st != 0) return st;
    return reply.status;
}

}  // extern "C"
