// The asynchronous open: the wait-open request goes out at once, a one-second timer looks for its
// answer on the log-on's connection, and the caller's window hears of the result; an abort tells
// the server and closes an object that was opened all the same.
//
// The answer comes on the connection every call uses, so from the send of the request until its
// reply has been read no other request is sent (client().answerOutstanding; exchange and the raw
// sends refuse with SER_BUSY). The record and the timer are had before the request is sent, so a
// failure leaves no answer on its way. The pending open ends (timer stopped, record freed) before
// the window is told, so its procedure may start the next one at once.
#include <cstring>
#include <new>

#include "krvapi.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/memory.h"
#include "platform/user/user.h"
#include "storage/client/args.h"
#include "storage/client/async_open.h"
#include "storage/client/client_state.h"
#include "storage/client/net_state.h"
#include "storage/client/request.h"
#include "storage/common/protocol.h"

namespace krv {

struct AsyncOpenRecord {
    std::uint16_t timerId = 0;  // also the caller's abort id; timer ids are never reused in a run
    std::uint16_t window = 0;
    NetConnection connection = 0;
    std::uint16_t state = ASYNC_WAITING;
    AccessHandleCell** cellOut = nullptr;
    AccessHandleCell* newCell = nullptr;  // had before the request; handed out on success
    std::uint32_t user1 = 0;
    std::uint32_t user2 = 0;
    plat::FARPROC instance = nullptr;
    plat::DWORD sentAt = 0;         // tick of the request, for the long-wait bound
    std::uint16_t accessHandle = 0;  // of an object opened after the abort, to be closed
};

namespace {

constexpr plat::UINT kPollMs = 1000;
constexpr plat::DWORD kLongWaitMs = plat::DWORD{KRV_LONG_WAIT_SECONDS} * 1000u;

AsyncOpenRecord*& pending() { return client().pendingOpen; }

// Everything the open holds, given back once: the timer, the procedure instance, an unused cell,
// the record. No open is pending afterwards.
void endPendingOpen() {
    AsyncOpenRecord* r = pending();
    if (!r) return;
    plat::KillTimer(0, r->timerId);
    plat::FreeProcInstance(r->instance);
    plat::GlobalFree(r->newCell);
    plat::GlobalFree(r);
    pending() = nullptr;
    client().answerOutstanding = false;
}

bool waitedTooLong(const AsyncOpenRecord& r) { return plat::GetTickCount() - r.sentAt >= kLongWaitMs; }

// One look for the answer: none yet, a transport failure (or a reply that cannot be one), the
// server's refusal, or the access handle.
enum class Answer { none, failed, refused, opened };
struct Received {
    Answer answer = Answer::none;
    std::uint16_t transport = 0;  // the failed call's status
    std::uint16_t status = 0;     // the server's refusal
    std::uint16_t handle = 0;
};

Received lookForAnswer(const AsyncOpenRecord& r) {
    Received out;
    std::uint16_t available = 0;
    net().fn.NetCheckDataAvail(r.connection, &available);
    if (!available) return out;
    std::uint16_t message = 0;
    if (NetStatus ns = net().fn.NetReceiveMessage(r.connection, &message, 0); ns != 0) {
        // The connection died before the answer's message: no message will ever come.
        client().answerOutstanding = false;
        out.answer = Answer::failed;
        out.transport = ns;
        return out;
    }
    if (message == 0) return out;
    Reply reply;
    NetStatus ns = net().fn.NetReceiveRpc(r.connection, reply.data, proto::kReplyMax, &reply.length, &reply.status);
    client().answerOutstanding = false;
    if (ns != 0 || reply.length > proto::kReplyMax) {
        out.answer = Answer::failed;
        out.transport = ns ? ns : NETWORK_FAILURE;
    } else if (reply.status != 0) {
        out.answer = Answer::refused;
        out.status = reply.status;
    } else if (reply.length < 2) {
        // A success without its access handle cannot be used: taken as a failed receive.
        out.answer = Answer::failed;
        out.transport = NETWORK_FAILURE;
    } else {
        out.answer = Answer::opened;
        out.handle = wire::getU16(reply.data);
    }
    return out;
}

// The end of an open the caller is waiting for: ended first, then the window is told.
void finish(std::uint16_t window, std::uint16_t status, plat::LPARAM cell) {
    endPendingOpen();
    plat::SendMessage(window, WM_ASYNC_OPEN_DONE, status, cell);
}

// A transport failure while waiting: the transport is terminated (the connection is out of step
// or gone) before the window hears of it.
void failWaiting(std::uint16_t window, std::uint16_t transport) {
    const std::uint16_t status = transport == NETERR_WENT_AWAY ? SERVER_WENT_AWAY : NETWORK_FAILURE;
    endPendingOpen();
    tracef("AsyncOpenObject: wStatus=%u\n", status);
    handleNetError(status);
    plat::SendMessage(window, WM_ASYNC_OPEN_DONE, status, 0);
}

void tickWaiting(AsyncOpenRecord& r) {
    const std::uint16_t window = r.window;
    Received got = lookForAnswer(r);
    switch (got.answer) {
        case Answer::none:
            // An answer that never comes would hold every other call off for ever.
            if (waitedTooLong(r)) failWaiting(window, NETERR_WENT_AWAY);
            return;
        case Answer::failed: return failWaiting(window, got.transport);
        case Answer::refused:
            tracef("AsyncOpenObject: wReqRet=%u\n", got.status);
            return finish(window, got.status, 0);
        case Answer::opened: {
            AccessHandleCell* cell = r.newCell;
            r.newCell = nullptr;
            *cell = got.handle;
            *r.cellOut = cell;
            fileAsyncOpened(got.handle);
            return finish(window, KRV_SUCCESS, reinterpret_cast<plat::LPARAM>(cell));
        }
    }
}

// Closes the object the server opened after the abort. Only the server's busy answer is tried
// again (next tick); a transport failure has terminated the transport already.
void closeAbandoned(AsyncOpenRecord& r) {
    proto::CloseObjectRequest rq;
    rq.handle = r.accessHandle;
    rq.closeFlag = 0;
    rq.clientId = client().clientId;
    Reply reply;
    const std::uint16_t st = exchangeRecord(proto::RPC_CLOSE_OBJECT, rq, reply);
    if (st == 0 && reply.status == SER_BUSY && !waitedTooLong(r)) {
        r.state = ASYNC_CLOSING;
        return;
    }
    endPendingOpen();
}

void tickAbortSent(AsyncOpenRecord& r) {
    Received got = lookForAnswer(r);
    switch (got.answer) {
        case Answer::none:
            if (waitedTooLong(r)) {
                handleNetError(NETERR_WENT_AWAY);  // the late answer would spoil the next reply
                endPendingOpen();
            }
            return;
        case Answer::failed:
            handleNetError(got.transport);
            return endPendingOpen();
        case Answer::refused: return endPendingOpen();  // the open was abandoned
        case Answer::opened:
            r.accessHandle = got.handle;
            return closeAbandoned(r);
    }
}

}  // namespace

void abandonPendingOpen() { endPendingOpen(); }

}  // namespace krv

using namespace krv;

extern "C" {

KrvStatus KrvWaitOpenObject(const char* objectId, const char* password, std::uint8_t mode, std::uint8_t priority,
                            ClientHandle* handle, std::uint16_t window, AccessHandleCell** cellOut,
                            std::uint16_t* abortIdOut) {
    KRV_ENTER("KrvWaitOpenObject");
    return KrvWaitOpenObject2(objectId, password, mode, cellOut, priority, handle, window, 0, 0, abortIdOut);
}

KrvStatus KrvWaitOpenObject2(const char* objectId, const char* password, std::uint8_t mode, AccessHandleCell** cellOut,
                             std::uint8_t priority, ClientHandle* handle, std::uint16_t window, std::uint32_t user1,
                             std::uint32_t user2, std::uint16_t* abortIdOut) {
    KRV_ENTER("KrvWaitOpenObject2");
    if (!cellOut || !abortIdOut) return KRV_INVALID_PARAMETER;
    if (badObjectId(objectId)) return KRV_INVALID_OBJECT_HANDLE;
    if (badPassword(password)) return KRV_INVALID_PASSWORD;
    if (!handle) return KRV_INVALID_CLIENT;
    if (mode != KRV_MODE_READ && mode != KRV_MODE_READ_WRITE) return KRV_INVALID_ACCESS_MODE;
    if (priority < 1 || priority > 3) return KRV_INVALID_PRIORITY;
    // There is one record: a second open would lose the first one's answer.
    if (pending()) return KRV_INVALID_PARAMETER;
    *cellOut = nullptr;

    void* mem = plat::GlobalAlloc(sizeof(AsyncOpenRecord));
    auto* cell = static_cast<AccessHandleCell*>(plat::GlobalAlloc(sizeof(AccessHandleCell)));
    if (!mem || !cell) {
        plat::GlobalFree(mem);
        plat::GlobalFree(cell);
        return KRV_NO_MEMORY;
    }
    auto* r = new (mem) AsyncOpenRecord;
    r->newCell = cell;
    r->instance = plat::MakeProcInstance(reinterpret_cast<plat::FARPROC>(&AsyncOpenObject), 0);
    r->timerId = plat::SetTimer(0, 0, kPollMs, reinterpret_cast<plat::TIMERPROC>(r->instance));
    pending() = r;
    if (r->timerId == 0) {
        endPendingOpen();
        return KRV_TOO_MANY_TIMERS;
    }

    proto::OpenObjectRequest rq;
    copyField(rq.objectId, objectId);
    copyField(rq.password, password);
    rq.mode = mode;
    rq.priority = priority;
    rq.clientId = handle->clientId;
    std::uint8_t payload[proto::kReplyMax];
    wire::Writer w(payload, sizeof payload);
    proto::encode(w, rq);
    std::uint16_t sent = 0;
    if (NetStatus ns = net().fn.NetSendRpc(client().connection, payload, static_cast<std::uint16_t>(w.size()), &sent,
                                           proto::RPC_WAIT_OPEN_OBJECT);
        ns != 0) {
        endPendingOpen();
        return handleNetError(ns);
    }
    r->window = window;
    r->connection = client().connection;
    r->state = ASYNC_WAITING;
    r->cellOut = cellOut;
    r->user1 = user1;
    r->user2 = user2;
    r->sentAt = plat::GetTickCount();
    client().answerOutstanding = true;
    *abortIdOut = r->timerId;
    return KRV_SUCCESS;
}

void AsyncOpenObject(std::uint16_t, std::uint16_t, std::uint16_t timerId, std::uint32_t) {
    trace("@AsyncOpenObject()\n");
    AsyncOpenRecord* r = pending();
    // A tick of a timer that is not the pending open's has nothing to do.
    if (!r || r->timerId != timerId) return;
    switch (r->state) {
        case ASYNC_WAITING: return tickWaiting(*r);
        case ASYNC_ABORT_ASKED: {
            // Request 13 has no reply of its own: the pending open is answered instead.
            std::uint16_t sent = 0;
            if (NetStatus ns = net().fn.NetSendRpc(r->connection, nullptr, 0, &sent, proto::RPC_ABORT_OPEN); ns != 0) {
                handleNetError(ns);
                return endPendingOpen();
            }
            r->state = ASYNC_ABORT_SENT;
            return;
        }
        case ASYNC_ABORT_SENT: return tickAbortSent(*r);
        case ASYNC_CLOSING: return closeAbandoned(*r);
        default: return endPendingOpen();
    }
}

KrvStatus KrvAbortOpen(std::uint16_t abortId) {
    trace("@KrvAbortOpen()\n");
    AsyncOpenRecord* r = pending();
    if (!r || r->timerId != abortId) return KRV_INVALID_ABORT_ID;
    if (r->state != ASYNC_WAITING) return 1;
    r->state = ASYNC_ABORT_ASKED;
    return KRV_SUCCESS;
}

}  // extern "C"
