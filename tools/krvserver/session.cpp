// One session: read a request, answer it, with the scripted faults applied. What carries the
// bytes is the carrier's (carrier.h); everything done with them is here.
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "storage/common/protocol.h"
#include "tools/krvserver/server.h"

namespace krvserver {
namespace {

using namespace krv;
using Clock = std::chrono::steady_clock;

void sleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Works as a loop on one thread: run() takes a request from the carrier and a fault for its code,
// and dispatch() answers it. The clients, handles and objects belong to the server and are shared
// with other sessions, so they are used under srv_.mutex(). The members below are used by this
// session's own thread and need no lock.
class Session {
public:
    Session(Server& server, Carrier& carrier, std::vector<std::uint32_t> clients)
        : srv_(server), carrier_(carrier), clients_(std::move(clients)) {}
    void run();

private:
    // ---- bytes ----
    bool sendAll(const void* data, std::size_t n) {
        // The bytes sent while a request with a split fault is handled carry the flag, so the
        // handlers need not know about it.
        return carrier_.send(static_cast<const std::uint8_t*>(data), n, split_);
    }
    bool sendBytes(const Bytes& b) { return sendAll(b.data(), b.size()); }
    // A fault's delay, cut short when the server stops, so that stopping never waits for it.
    void pause(std::uint32_t ms) {
        // Sleeping in steps of 10 ms lets a stop end even a delay of minutes almost at once.
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!srv_.stopping() && Clock::now() < until) sleepMs(10);
    }
    void drop() { carrier_.drop(); }

    // ---- replies ----
    static Bytes header(std::uint16_t first, std::uint16_t length) {
        // The first field is a status in a reply, but the request code 18 in the message that
        // announces a wait-open's answer. The length counts the payload only, not these four
        // bytes.
        Bytes b(4);
        wire::putU16(b.data(), first);
        wire::putU16(b.data() + 2, length);
        return b;
    }
    // Status and payload, with the fault's changes to the reply.
    void reply(std::uint16_t status, Bytes payload, const std::optional<Fault>& f);
    void replyStatus(std::uint16_t status, const std::optional<Fault>& f) { reply(status, {}, f); }
    // The bytes a trail fault sends past everything the reply announced.
    void sendTrail(const std::optional<Fault>& f);
    template <typename Rec>
    static Bytes encoded(const Rec& r) {
        // Fixed-layout records only: what is encoded must fit in 1024 bytes. Replies of varying
        // length, such as the mail text, are built as Bytes by their handlers.
        std::uint8_t buf[1024];
        wire::Writer w(buf, sizeof buf);
        proto::encode(w, r);
        return Bytes(buf, buf + w.size());
    }

    // ---- requests ----
    void dispatch(std::uint16_t code, const Bytes& payload, std::optional<Fault> f);
    void readObject(const Bytes& payload, const std::optional<Fault>& f);
    void writeObject(const Bytes& payload, const std::optional<Fault>& f);
    void stgGroupNames(const std::optional<Fault>& f);
    void waitOpen(const Bytes& payload, const std::optional<Fault>& f);
    // Called by run() when the carrier reports idle while a wait-open is pending.
    void answerWaitOpen();
    // The open of requests 4 and 18: the status, with handle and size on success.
    std::uint16_t open(const proto::OpenObjectRequest& r, std::uint16_t& handle, std::int32_t& size);

    Server& srv_;
    Carrier& carrier_;
    // Set by run() for one request and cleared after it.
    bool split_ = false;
    std::vector<std::uint32_t> clients_;  // logged on through this session

    // A wait-open that has been accepted but not answered. The fault is kept with it because run()
    // has long moved on to other requests when the answer is due.
    struct Pending {
        proto::OpenObjectRequest request;
        Clock::time_point due;
        std::optional<Fault> fault;
    };
    // Holds one request at most: a further wait-open takes the place of the one before it.
    std::optional<Pending> pending_;
};

void Session::reply(std::uint16_t status, Bytes payload, const std::optional<Fault>& f) {
    // Kept apart from the payload's real size so that a fault can make the two disagree.
    std::size_t announced = payload.size();
    if (f) {
        switch (f->action) {
            case FaultAction::shortReply:
                // A consistent but short reply: an 8-byte payload becomes 4 bytes and is announced
                // as 4.
                payload.resize(payload.size() / 2);
                announced = payload.size();
                break;
            case FaultAction::longReply:
                // Also consistent, but too big: 8 bytes become 2056, the added ones all 0xEE.
                payload.resize(payload.size() + 2048, 0xEE);
                announced = payload.size();
                break;
            case FaultAction::size:
                // Cuts or pads the payload to exactly the size the script gives.
                payload.resize(f->arg, 0xEE);
                announced = payload.size();
                break;
            // Only the header changes: an 8-byte payload is announced as 108, so a client that
            // trusts the length waits for 100 bytes that do not come.
            case FaultAction::lie: announced = payload.size() + 100; break;
            case FaultAction::drop: {
                Bytes h = header(status, static_cast<std::uint16_t>(announced));
                // Only the status half of the header goes out before the connection is dropped, so
                // the client is left in the middle of a header.
                sendAll(h.data(), 2);
                drop();
                return;
            }
            default: break;
        }
    }
    Bytes out = header(status, static_cast<std::uint16_t>(announced));
    out.insert(out.end(), payload.begin(), payload.end());
    // Header and payload go to the carrier in one send, so that only a split fault separates them.
    sendBytes(out);
    sendTrail(f);
}

void Session::sendTrail(const std::optional<Fault>& f) {
    // The argument is the number of filler bytes. The header already sent does not count them, so
    // a client may take them for the start of the next reply.
    if (f && f->action == FaultAction::trail) sendBytes(Bytes(f->arg, 0xEE));
}

void Session::run() {
    for (;;) {
        // Stays at -1 while no wait-open is pending; otherwise it is the time left until that
        // answer is due, worked out afresh on each pass because other requests may have been
        // served meanwhile.
        int timeout = -1;
        if (pending_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pending_->due - Clock::now()).count();
            // An answer already overdue gives 0 rather than a negative number, which would look
            // like the -1 above.
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        std::uint8_t h[4];
        Bytes payload;
        Carrier::Next next = carrier_.nextRequest(h, payload, timeout);
        // The only ways out of the loop are this and a hold fault, and both lead to the clean-up
        // at the end.
        if (next == Carrier::Next::gone) break;
        if (next == Carrier::Next::idle) {
            if (pending_) answerWaitOpen();
            continue;
        }
        std::uint16_t code = wire::getU16(h);
        // Asked once per request; the handlers get the result passed on, so a fault is not taken
        // from the script a second time.
        std::optional<Fault> f = srv_.faults().take(code);
        if (f && f->action == FaultAction::hold) {
            // The request is never taken nor answered, and nothing more is served here.
            while (!srv_.stopping()) sleepMs(10);
            break;
        }
        carrier_.take();
        // Must be set before dispatch(), where the sending happens.
        split_ = f && f->action == FaultAction::split;
        // A defer works as a plain delay for other requests. For a wait-open it sets the due time
        // in waitOpen() instead, so the session can go on serving while the client waits.
        if (f && (f->action == FaultAction::delay || (f->action == FaultAction::defer && code != proto::RPC_WAIT_OPEN_OBJECT)))
            pause(f->arg);
        dispatch(code, payload, f);
        // Without this a wait-open's late answer, sent from outside dispatch(), would still be
        // split by the last request's fault.
        split_ = false;
    }
    // However the session ended, the clients still logged on through it are forgotten by the
    // server.
    std::lock_guard<std::mutex> lock(srv_.mutex());
    for (auto c : clients_) srv_.dropClient(c);
}

// Takes the mutex itself, and a std::mutex cannot be locked twice by one thread, so callers must
// not hold it. The order of the checks decides which status a request with several errors gets.
// The size is set only on success.
std::uint16_t Session::open(const proto::OpenObjectRequest& r, std::uint16_t& handle, std::int32_t& size) {
    std::lock_guard<std::mutex> lock(srv_.mutex());
    if (!srv_.knownClient(r.clientId)) return KRV_INVALID_CLIENT;
    if (r.mode != KRV_MODE_READ && r.mode != KRV_MODE_READ_WRITE) return KRV_INVALID_ACCESS_MODE;
    if (r.priority < 1 || r.priority > 3) return KRV_INVALID_PRIORITY;
    if (!srv_.store().exists(r.objectId)) return KRV_INVALID_OBJECT_HANDLE;
    if (!srv_.store().checkPassword(r.objectId, r.password)) return KRV_INVALID_PASSWORD;
    // A negative size means that the object is known but its content cannot be reached.
    std::int64_t s = srv_.store().size(r.objectId);
    if (s < 0) return KRV_NOT_ACCESSIBLE;
    // Only a second open for writing is refused: a reader may join a writer, and a writer may join
    // readers.
    if (r.mode == KRV_MODE_READ_WRITE && srv_.openForWriting(r.objectId)) return KRV_ALREADY_OPEN;
    handle = srv_.newHandle(OpenHandle{r.objectId, r.mode, 0, r.clientId});
    // newHandle() answers 0 when all handles are in use, so 0 is not a valid handle.
    if (!handle) return KRV_STORAGE_LIMIT;
    size = static_cast<std::int32_t>(s);
    return KRV_SUCCESS;
}

void Session::dispatch(std::uint16_t code, const Bytes& payload, std::optional<Fault> f) {
    wire::Reader rd(payload.data(), payload.size());
    // Stays 0 when no status fault applies, which the tests below read as "serve normally".
    const std::uint16_t scripted = f && f->action == FaultAction::status ? static_cast<std::uint16_t>(f->arg) : 0;
    // A refusal still suffers the other faults, so a trail or drop also shows on an error reply. A
    // status fault is left out because the status sent has already used it.
    auto refuse = [&](std::uint16_t status) { replyStatus(status, f && f->action != FaultAction::status ? f : std::nullopt); };
    auto& store = srv_.store();

    // These requests come first because they do not follow the common pattern of one fixed payload
    // and one reply: they carry raw data, answer later or send more than one part.
    switch (code) {
        case proto::RPC_QUERY_STG_GROUP_NAMES:
            return scripted ? refuse(scripted) : stgGroupNames(f);
        case proto::RPC_READ_OBJECT: return readObject(payload, f);
        case proto::RPC_WRITE_OBJECT: return writeObject(payload, f);
        case proto::RPC_WAIT_OPEN_OBJECT: return waitOpen(payload, f);
        case proto::RPC_ABORT_OPEN:
            // No reply of its own: the pending wait-open is answered instead.
            if (pending_) {
                // Cleared before the answer goes out, so that run() does not answer the same
                // request again when its time comes.
                pending_.reset();
                // The client waiting for its open gets the same two parts as from
                // answerWaitOpen(): the announcing header with code 18, then the status. With
                // nothing pending, an abort sends nothing at all.
                Bytes m = header(proto::RPC_WAIT_OPEN_OBJECT, 0);
                sendBytes(m);
                replyStatus(KRV_ABORT_SUCCEEDED, std::nullopt);
            }
            return;
        default: break;
    }
    // Tested before the scripted status, so an unknown code is reported as such even when a status
    // fault was taken for it.
    if (proto::fixedPayloadSize(code) < 0) return refuse(KRV_RPC_NOT_FOUND);
    // Answered before the payload is decoded, so a scripted refusal leaves clients, handles and
    // objects untouched.
    if (scripted) return refuse(scripted);

    // Held while a case checks and changes shared state, so that no other session gets in between.
    // Each path below unlocks before it replies, because a slow client would otherwise hold up all
    // sessions.
    std::unique_lock<std::mutex> lock(srv_.mutex());
    switch (code) {
        case proto::RPC_CLIENT_INIT: {
            proto::LogonRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            proto::LogonReply out;
            // No client is logged on here: the reply carries an id that this caller was not given,
            // or a made-up one when none has been handed out yet.
            if (f && f->action == FaultAction::foreign) {
                // Another client's reply: its id (the last one handed out) and another name.
                out.clientId = srv_.lastClient() ? srv_.lastClient() : 0x00C0FFEEu;
                std::snprintf(out.userName, sizeof out.userName, "%s", "another client");
                lock.unlock();
                return reply(KRV_SUCCESS, encoded(out), std::nullopt);
            }
            out.clientId = srv_.newClient();
            lock.unlock();
            // The client's carriage may be its own from here on (the shared directory's pairs).
            if (carrier_.adopt(out.clientId)) {
                // Only clients whose carriage stays with this carrier are listed, because the end
                // of this session drops those it lists.
                lock.lock();
                clients_.push_back(out.clientId);
                lock.unlock();
            }
            // The name is echoed from the request, which lets a client tell its own reply from the
            // foreign one above.
            std::memcpy(out.userName, r.userName, sizeof out.userName);
            return reply(KRV_SUCCESS, encoded(out), f);
        }
        case proto::RPC_CLIENT_EXIT: {
            // Logs off every client of this session; the payload is not looked at. The session
            // itself goes on and may take a new log-on.
            for (auto c : clients_) srv_.dropClient(c);
            // Emptied so that the end of run() does not drop the same ids again.
            clients_.clear();
            lock.unlock();
            return reply(KRV_SUCCESS, {}, f);
        }
        case proto::RPC_CREATE_OBJECT: {
            proto::CreateObjectRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            if (!srv_.knownClient(r.clientId)) return lock.unlock(), refuse(KRV_INVALID_CLIENT);
            auto id = store.create(r.password, 0);
            if (!id) return lock.unlock(), refuse(KRV_DISK_FULL);
            proto::CreateObjectReply out;
            std::snprintf(out.objectId, sizeof out.objectId, "%s", id->c_str());
            // Creating and opening happen under one lock, so no other session can open or delete
            // the new object first.
            if (r.openFlag) {
                out.hasHandle = true;
                out.handle = srv_.newHandle(OpenHandle{*id, KRV_MODE_READ_WRITE, 0, r.clientId});
                if (!out.handle) return lock.unlock(), refuse(KRV_STORAGE_LIMIT);
            }
            lock.unlock();
            return reply(KRV_SUCCESS, encoded(out), f);
        }
        case proto::RPC_QUERY_OBJECT: {
            proto::ObjectIdRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            auto m = store.meta(r.objectId);
            if (!m) return lock.unlock(), refuse(KRV_INVALID_OBJECT_HANDLE);
            std::int64_t size = store.size(r.objectId);
            proto::ObjectInfo info;
            // 3 when the content cannot be reached, 2 when the object is open, 1 otherwise. The
            // size is then sent as 0 for state 3.
            info.objectState = size < 0 ? 3 : (srv_.isOpen(r.objectId) ? 2 : 1);
            info.value32 = static_cast<std::uint32_t>(size < 0 ? 0 : size);
            info.date1 = m->created;
            // The record has five dates but the store supplies two: creation fills the first and
            // the last change the other four.
            info.date2 = info.date3 = info.date4 = info.date5 = m->modified;
            info.value16 = m->stgGroup;
            lock.unlock();
            return reply(KRV_SUCCESS, encoded(info), f);
        }
        case proto::RPC_OPEN_OBJECT: {
            proto::OpenObjectRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            // open() locks the mutex again, so holding it here would deadlock.
            lock.unlock();
            proto::OpenObjectReply out;
            std::uint16_t st = open(r, out.handle, out.size);
            return st ? refuse(st) : reply(KRV_SUCCESS, encoded(out), f);
        }
        case proto::RPC_REOPEN_OBJECT: {
            proto::ReopenObjectRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            if (!srv_.knownClient(r.clientId)) return lock.unlock(), refuse(KRV_INVALID_CLIENT);
            OpenHandle* h = srv_.handle(r.handle);
            if (!h) return lock.unlock(), refuse(KRV_INVALID_ACCESS_HANDLE);
            if (r.mode != KRV_MODE_READ && r.mode != KRV_MODE_READ_WRITE) return lock.unlock(), refuse(KRV_INVALID_ACCESS_MODE);
            // Copied because closing erases the map entry that h points to.
            OpenHandle copy = *h;
            // Closed before the test for writers, or a handle already open for writing would be
            // refused because of itself.
            srv_.closeHandle(r.handle);
            if (r.mode == KRV_MODE_READ_WRITE && srv_.openForWriting(copy.objectId)) {
                srv_.newHandle(copy);  // keeps the object open as it was
                return lock.unlock(), refuse(KRV_ALREADY_OPEN);
            }
            copy.mode = r.mode;
            // A reopened object starts again at its beginning, whatever the old handle's position
            // was.
            copy.position = 0;
            proto::HandleReply out{srv_.newHandle(copy)};
            lock.unlock();
            return reply(KRV_SUCCESS, encoded(out), f);
        }
        case proto::RPC_SEEK_OBJECT: {
            proto::SeekObjectRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            if (!srv_.knownClient(r.clientId)) return lock.unlock(), refuse(KRV_INVALID_CLIENT);
            OpenHandle* h = srv_.handle(r.handle);
            if (!h) return lock.unlock(), refuse(KRV_INVALID_ACCESS_HANDLE);
            if (r.origin > 2) return lock.unlock(), refuse(KRV_INVALID_ORIGIN);
            // Origin 0 counts from the start, 1 from the handle's position and 2 from the end: in
            // an object of 1000 bytes, origin 2 with offset -200 leads to 800.
            std::int64_t base = r.origin == 0 ? 0 : r.origin == 1 ? h->position : store.size(h->objectId);
            std::int64_t to = base + r.offset;
            if (to < 0) return lock.unlock(), refuse(KRV_NEGATIVE_SEEK);
            // The reply carries the position as a signed 32-bit number. A position past the
            // object's end but within that range is accepted.
            if (to > 0x7FFFFFFF) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            h->position = to;
            lock.unlock();
            return reply(KRV_SUCCESS, encoded(proto::PositionReply{static_cast<std::int32_t>(to)}), f);
        }
        case proto::RPC_CLOSE_OBJECT: {
            proto::CloseObjectRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            if (!srv_.knownClient(r.clientId)) return lock.unlock(), refuse(KRV_INVALID_CLIENT);
            if (!srv_.handle(r.handle)) return lock.unlock(), refuse(KRV_INVALID_ACCESS_HANDLE);
            srv_.closeHandle(r.handle);
            lock.unlock();
            return reply(KRV_SUCCESS, {}, f);
        }
        case proto::RPC_RESIZE_OBJECT: {
            // The object is cut (or extended with zeros) at the handle's position as this server
            // holds it: where the handle's last read or write ended, or where the last seek this
            // server answered led. A seek the client answered itself never came here and moves
            // nothing. The resize argument is not used.
            proto::ResizeObjectRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            if (!srv_.knownClient(r.clientId)) return lock.unlock(), refuse(KRV_INVALID_CLIENT);
            OpenHandle* h = srv_.handle(r.handle);
            if (!h) return lock.unlock(), refuse(KRV_INVALID_ACCESS_HANDLE);
            // Resizing counts as writing, so a read handle is not enough.
            if (h->mode != KRV_MODE_READ_WRITE) return lock.unlock(), refuse(KRV_ACCESS_DENIED);
            // With the position at 300, an object of 1000 bytes is cut to 300 and one of 100 bytes
            // grows to 300.
            if (!store.truncate(h->objectId, h->position)) return lock.unlock(), refuse(KRV_DISK_FULL);
            lock.unlock();
            return reply(KRV_SUCCESS, {}, f);
        }
        case proto::RPC_DELETE_OBJECT: {
            proto::DeleteObjectRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            if (!store.exists(r.objectId)) return lock.unlock(), refuse(KRV_INVALID_OBJECT_HANDLE);
            if (!store.checkPassword(r.objectId, r.password)) return lock.unlock(), refuse(KRV_INVALID_PASSWORD);
            // Refused while open, so that a handle does not lose its object.
            if (srv_.isOpen(r.objectId)) return lock.unlock(), refuse(KRV_ALREADY_OPEN);
            if (!store.remove(r.objectId)) return lock.unlock(), refuse(KRV_OS2_ERROR);
            lock.unlock();
            return reply(KRV_SUCCESS, {}, f);
        }
        case proto::RPC_CHANGE_OBJECT_STG_GROUP: {
            proto::ChangeStgGroupRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            auto m = store.meta(r.objectId);
            if (!m) return lock.unlock(), refuse(KRV_INVALID_OBJECT_HANDLE);
            if (!store.checkPassword(r.objectId, r.password)) return lock.unlock(), refuse(KRV_INVALID_PASSWORD);
            // The group is an index into the configured list: with three groups, 0 to 2 are valid.
            if (r.stgGroup >= store.stgGroups().size()) return lock.unlock(), refuse(KRV_INVALID_STG_GROUP);
            m->stgGroup = r.stgGroup;
            if (!store.saveMeta(r.objectId, *m)) return lock.unlock(), refuse(KRV_DISK_FULL);
            lock.unlock();
            return reply(KRV_SUCCESS, {}, f);
        }
        case proto::RPC_SET_APP_TAG: {
            proto::SetAppTagRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            auto m = store.meta(r.objectId);
            if (!m) return lock.unlock(), refuse(KRV_INVALID_OBJECT_HANDLE);
            m->appTag = r.appTag;
            // A tag with a line break is turned down before anything is saved.
            if (m->appTag.find_first_of("\r\n") != std::string::npos) return lock.unlock(), refuse(KRV_INVALID_APP_TAG);
            if (!store.saveMeta(r.objectId, *m)) return lock.unlock(), refuse(KRV_DISK_FULL);
            lock.unlock();
            return reply(KRV_SUCCESS, {}, f);
        }
        case proto::RPC_GET_APP_TAG: {
            proto::ObjectIdRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            auto m = store.meta(r.objectId);
            if (!m) return lock.unlock(), refuse(KRV_INVALID_OBJECT_HANDLE);
            Bytes tag(m->appTag.begin(), m->appTag.end());
            // The tag travels as zero-terminated text, so an empty tag is a reply of one byte, not
            // of none.
            tag.push_back(0);
            lock.unlock();
            return reply(KRV_SUCCESS, tag, f);
        }
        case proto::RPC_MAIL_OBJECT: {
            proto::MailObjectRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            if (!srv_.knownClient(r.clientId)) return lock.unlock(), refuse(KRV_INVALID_CLIENT);
            if (!store.exists(r.objectId)) return lock.unlock(), refuse(KRV_INVALID_OBJECT_HANDLE);
            if (!store.checkPassword(r.objectId, r.password)) return lock.unlock(), refuse(KRV_INVALID_PASSWORD);
            if (r.priority < 1 || r.priority > 3) return lock.unlock(), refuse(KRV_INVALID_PRIORITY);
            // One record of tab-separated fields. The object id goes through mailField() as the
            // texts of a stage request do; the numbers cannot contain a separator.
            store.appendMail("MAIL\t" + Store::mailField(r.objectId) + "\t" + std::to_string(r.priority) + "\t" +
                             std::to_string(r.mailArg));
            lock.unlock();
            return reply(KRV_SUCCESS, {}, f);
        }
        case proto::RPC_STAGE_OBJECT: {
            proto::StageObjectRequest r;
            if (!proto::decode(rd, r)) return lock.unlock(), refuse(KRV_INVALID_PARAMETER);
            if (!srv_.knownClient(r.clientId)) return lock.unlock(), refuse(KRV_INVALID_CLIENT);
            if (!store.exists(r.objectId)) return lock.unlock(), refuse(KRV_INVALID_OBJECT_HANDLE);
            if (!store.checkPassword(r.objectId, r.password)) return lock.unlock(), refuse(KRV_INVALID_PASSWORD);
            if (r.priority < 1 || r.priority > 3) return lock.unlock(), refuse(KRV_INVALID_PRIORITY);
            // The caller data as 80 hex digits.
            std::string data;
            // High half first: the byte 0xA7 becomes "a7".
            for (std::uint8_t b : r.data) data += "0123456789abcdef"[b >> 4], data += "0123456789abcdef"[b & 15];
            store.appendMail("STAGE\t" + Store::mailField(r.objectId) + "\t" + std::to_string(r.priority) + "\t" +
                             Store::mailField(r.mailDomain) + "\t" + Store::mailField(r.text1) + "\t" +
                             Store::mailField(r.text2) + "\t" + data);
            lock.unlock();
            return reply(KRV_SUCCESS, {}, f);
        }
        case proto::RPC_QUERY_MAIL: {
            std::string text = store.mailText();
            // Keeps the end of a text that is too long, with one byte left for the closing zero. A
            // text 4 bytes longer than kReplyMax loses its first 5, so the reply may begin in the
            // middle of a record.
            if (text.size() > proto::kReplyMax - 1) text = text.substr(text.size() - (proto::kReplyMax - 1));
            Bytes out(text.begin(), text.end());
            out.push_back(0);
            lock.unlock();
            return reply(KRV_SUCCESS, out, f);
        }
        default: lock.unlock(); return refuse(KRV_RPC_NOT_FOUND);
    }
}

// Answers in two parts: an ordinary reply with the number of groups, then one fixed-size record
// per group as raw data that no header announces.
void Session::stgGroupNames(const std::optional<Fault>& f) {
    std::vector<std::string> groups = srv_.store().stgGroups();
    Bytes records;
    for (const auto& g : groups) {
        std::uint8_t rec[KRV_STG_GROUP_NAME_SIZE] = {};
        // At most the record size less one is copied into a zeroed record, so a long name is cut
        // and still ends in a zero.
        std::memcpy(rec, g.data(), std::min<std::size_t>(g.size(), sizeof rec - 1));
        records.insert(records.end(), rec, rec + sizeof rec);
    }
    Bytes count = encoded(proto::StgGroupCountReply{static_cast<std::uint16_t>(groups.size())});
    // Handled here because reply() would drop within the header. This way the client gets the full
    // count and then loses the connection halfway through the records.
    if (f && f->action == FaultAction::drop) {
        sendBytes(header(KRV_SUCCESS, 2));
        sendBytes(count);
        sendAll(records.data(), records.size() / 2);
        return drop();
    }
    // The count stays whole while half the records are missing: for 4 groups the client is told 4
    // and gets 2.
    if (f && f->action == FaultAction::shortReply) records.resize(records.size() / 2);
    // A shortReply is kept from reply(), which would halve the count itself.
    reply(KRV_SUCCESS, count, f && f->action != FaultAction::shortReply ? f : std::nullopt);
    // The client takes the records in receives of at most 0xFFFF bytes: no unit may be larger.
    for (std::size_t at = 0; at < records.size(); at += 0xFFFF) {
        std::size_t n = std::min<std::size_t>(0xFFFF, records.size() - at);
        if (!sendAll(records.data() + at, n)) return;
    }
}

void Session::readObject(const Bytes& payload, const std::optional<Fault>& f) {
    wire::Reader rd(payload.data(), payload.size());
    proto::ObjectIoRequest r;
    // Decoded before the scripted status is looked at, so a malformed read is refused as malformed
    // even under a status fault.
    if (!proto::decode(rd, r)) return replyStatus(KRV_INVALID_PARAMETER, std::nullopt);
    if (f && f->action == FaultAction::status) return replyStatus(static_cast<std::uint16_t>(f->arg), std::nullopt);
    Bytes data;
    {
        std::lock_guard<std::mutex> lock(srv_.mutex());
        std::uint16_t st = 0;
        OpenHandle* h = srv_.handle(r.handle);
        if (!srv_.knownClient(r.clientId)) st = KRV_INVALID_CLIENT;
        else if (!h) st = KRV_INVALID_ACCESS_HANDLE;
        if (st) return replyStatus(st, std::nullopt);
        // A negative position means "go on from where the handle stands".
        if (r.position >= 0) h->position = r.position;
        data = srv_.store().read(h->objectId, h->position, r.count);
        // Moves by what was read, not by what was asked: a read of 100 bytes at 950 that yields 50
        // leaves the handle at 1000. The faults below alter only what is sent, not this position.
        h->position += static_cast<std::int64_t>(data.size());
    }
    // The header announces no payload; the total and the data follow as raw data.
    if (!sendBytes(header(KRV_SUCCESS, 0))) return;
    std::uint16_t total = static_cast<std::uint16_t>(data.size());
    std::size_t send = data.size();
    if (f) {
        switch (f->action) {
            // Total and data are halved together, so the reply looks like an ordinary short read.
            case FaultAction::shortReply: total = static_cast<std::uint16_t>(data.size() / 2), send = total; break;
            // Only the total is halved, so as many bytes again follow unannounced.
            case FaultAction::longReply: total = static_cast<std::uint16_t>(data.size() / 2); break;
            case FaultAction::lie:
                // Claims 1000 bytes more than were asked for, up to what 16 bits hold, and pads
                // the data with zeros to the size asked for. A read of 500 that found 120 bytes is
                // announced as 1500 and sends 500.
                total = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{r.count} + 1000, 0xFFFF));
                data.resize(std::max<std::size_t>(data.size(), r.count), 0);
                send = data.size();
                break;
            default: break;
        }
    }
    Bytes out(2);
    wire::putU16(out.data(), total);
    if (f && f->action == FaultAction::drop) {
        // The total still announces all the data, but only half follows before the connection
        // goes.
        out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
        sendBytes(out);
        return drop();
    }
    // The total and the data form one run of bytes, so the first unit sent below holds the two
    // bytes of the total and that much less data.
    out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(send));
    // Sent in units of the I/O buffer size, which SPX readers must not cross.
    for (std::size_t at = 0; at < out.size(); at += proto::kServerSendUnit) {
        std::size_t n = std::min<std::size_t>(proto::kServerSendUnit, out.size() - at);
        if (!sendAll(out.data() + at, n)) return;
    }
    sendTrail(f);
}

// The raw data is received before the handle and the client are checked, so that after a refusal
// the next bytes are again the start of a request.
void Session::writeObject(const Bytes& payload, const std::optional<Fault>& f) {
    wire::Reader rd(payload.data(), payload.size());
    proto::ObjectIoRequest r;
    // Without the count the raw data that follows cannot be told from the next request.
    if (!proto::decode(rd, r)) return drop();
    Bytes data(r.count);
    if (f && f->action == FaultAction::drop) {
        // Takes half the data and leaves; the store is not touched, so nothing is half written.
        carrier_.receiveRaw(data.data(), data.size() / 2);
        return drop();
    }
    // A write of no bytes has no raw data to wait for.
    if (r.count && !carrier_.receiveRaw(data.data(), data.size())) return drop();
    if (f && f->action == FaultAction::status) return replyStatus(static_cast<std::uint16_t>(f->arg), std::nullopt);
    std::unique_lock<std::mutex> lock(srv_.mutex());
    OpenHandle* h = srv_.handle(r.handle);
    std::uint16_t st = 0;
    if (!srv_.knownClient(r.clientId)) st = KRV_INVALID_CLIENT;
    else if (!h) st = KRV_INVALID_ACCESS_HANDLE;
    else if (h->mode != KRV_MODE_READ_WRITE) st = KRV_ACCESS_DENIED;
    if (st) return lock.unlock(), replyStatus(st, std::nullopt);
    if (r.position >= 0) h->position = r.position;
    // The end of the write may reach 0x7FFFFFFF but not pass it: at 0x7FFFFFFE one byte is
    // accepted and two are refused. The store is not asked in that case.
    if (h->position + r.count > 0x7FFFFFFF) return lock.unlock(), replyStatus(KRV_STORAGE_LIMIT, std::nullopt);
    if (!srv_.store().write(h->objectId, h->position, data.data(), data.size()))
        return lock.unlock(), replyStatus(KRV_DISK_FULL, std::nullopt);
    // Moved only after the store took the data, so the next write with a negative position follows
    // on from it.
    h->position += r.count;
    if (auto m = srv_.store().meta(h->objectId)) {
        m->modified = Store::today();
        srv_.store().saveMeta(h->objectId, *m);
    }
    // The size is read after the write: 10 bytes written at 95 into an object of 100 give a count
    // of 10 and a size of 105.
    proto::WriteObjectReply out{r.count, static_cast<std::int32_t>(srv_.store().size(h->objectId))};
    lock.unlock();
    reply(KRV_SUCCESS, encoded(out), f);
}

// Sends nothing; it only records the request and when to answer it. run() then uses the due time
// as its timeout and serves other requests until then, among them the abort that may cancel this
// one.
void Session::waitOpen(const Bytes& payload, const std::optional<Fault>& f) {
    wire::Reader rd(payload.data(), payload.size());
    Pending p;
    // A malformed request still gets its late answer, a refusal, so the poller is not left waiting.
    if (!proto::decode(rd, p.request)) p.request = proto::OpenObjectRequest{};
    // A defer fault's own time replaces the configured wait for this one request.
    std::uint32_t ms = f && f->action == FaultAction::defer ? f->arg : srv_.settings().waitOpenMs;
    p.due = Clock::now() + std::chrono::milliseconds(ms);
    p.fault = f;
    pending_ = p;
}

void Session::answerWaitOpen() {
    // Copied and cleared first, so the next pass of run() no longer sees a pending request.
    Pending p = *pending_;
    pending_.reset();
    sendBytes(header(proto::RPC_WAIT_OPEN_OBJECT, 0));  // the NetMessage: a reply is waiting
    if (p.fault && p.fault->action == FaultAction::status)
        return replyStatus(static_cast<std::uint16_t>(p.fault->arg), std::nullopt);
    std::uint16_t handle = 0;
    std::int32_t size = 0;
    // The object is checked and opened only now, so what counts is its state when the answer is
    // due, not when the request came. An empty id, which is also what a malformed request was
    // turned into, is refused without trying.
    std::uint16_t st = p.request.objectId[0] ? open(p.request, handle, size) : KRV_INVALID_PARAMETER;
    if (st) return replyStatus(st, std::nullopt);
    // Unlike the plain open, this reply carries the handle but not the size. The fault shapes only
    // this successful answer; the refusals above go out unchanged.
    reply(KRV_SUCCESS, encoded(proto::HandleReply{handle}), p.fault);
}

}  // namespace

// Returns only when the session is over, so the caller must keep the carrier and the server alive
// until then.
void serveCarrier(Server& server, Carrier& carrier, std::vector<std::uint32_t> clients) {
    Session s(server, carrier, std::move(clients));
    s.run();
}

}  // namespace krvserver
