/*
 * Turns the protocol's records into bytes and back. Each encode writes a record's fields one after
 * another, and its decode reads them in the same order, so the two must be changed together, along
 * with the record's size constant. Record decoders leave the verdict to the state kept in the
 * reader: a read that fails shows in ok(), and leftover bytes are refused, except in ObjectInfo.
 * The size functions at the end of the groups tell a caller how long a request payload has to be.
 */
#include "storage/common/protocol.h"

#include <cstring>

namespace krv::proto {
namespace {

// A fixed record must use its payload exactly: bytes left over mean the peer and we disagree
// on the record, which is malformed rather than "need more".
bool finish(wire::Reader& r) {
    // Leftover bytes are judged only while the reads have succeeded, so a payload that ran short
    // keeps its own failure state instead of being marked malformed.
    if (r.ok() && r.remaining() != 0) r.markMalformed();
    return r.ok();
}

}  // namespace

// SPX and named pipes have their own piece sizes; any other transport type, known or not, gets the
// full KRV_IO_BUFFER_SIZE.
std::uint16_t pieceSize(std::uint16_t transportType) {
    switch (transportType) {
        case TRANSPORT_SPX: return 534;
        case TRANSPORT_NAMED_PIPE: return 4080;
        default: return KRV_IO_BUFFER_SIZE;
    }
}

// 17 March 1995 gives 15 << 9 | 3 << 5 | 17 = 7680 + 96 + 17 = 7793. Earlier years become 1980
// with month and day kept. The masks stop a large month or day from spilling into its neighbour's
// bits but do not check that the date exists. Seven bits of year reach 2107.
std::uint16_t dosDate(int year, int month, int day) {
    if (year < 1980) year = 1980;
    return static_cast<std::uint16_t>(((year - 1980) << 9) | ((month & 0x0F) << 5) | (day & 0x1F));
}

void encode(wire::Writer& w, const Header& h) {
    w.u16(h.first);
    w.u16(h.length);
}
// Does not call finish, so bytes after the four of the header are no error here.
bool decode(wire::Reader& r, Header& h) { return r.u16(h.first) && r.u16(h.length); }

// Text fields are given their whole array width, so the payload is 81 bytes however short the name
// is.
void encode(wire::Writer& w, const LogonRequest& m) { w.text(m.userName, sizeof m.userName); }
bool decode(wire::Reader& r, LogonRequest& m) {
    r.text(m.userName, sizeof m.userName);
    return finish(r);
}

// Makes 2 + 2 + 13 + 4 = 21 bytes, which must agree with kCreateObjectRequestSize.
void encode(wire::Writer& w, const CreateObjectRequest& m) {
    w.u16(m.createArg);
    w.u16(m.openFlag);
    w.text(m.password, sizeof m.password);
    w.u32(m.clientId);
}
bool decode(wire::Reader& r, CreateObjectRequest& m) {
    (void)(r.u16(m.createArg) && r.u16(m.openFlag) && r.text(m.password, sizeof m.password) && r.u32(m.clientId));
    // The chain above stops at the first failed read, and its value is dropped because finish
    // reports the failure through ok(). Fields after that point keep what they held, so m is
    // usable only when decode answers true. The other chained decoders work the same way.
    return finish(r);
}

void encode(wire::Writer& w, const ObjectIdRequest& m) { w.text(m.objectId, sizeof m.objectId); }
bool decode(wire::Reader& r, ObjectIdRequest& m) {
    r.text(m.objectId, sizeof m.objectId);
    return finish(r);
}

// Serves both the plain and the waiting open, which share one size: 64 + 13 + 1 + 1 + 4 = 83.
void encode(wire::Writer& w, const OpenObjectRequest& m) {
    w.text(m.objectId, sizeof m.objectId);
    w.text(m.password, sizeof m.password);
    w.u8(m.mode);
    w.u8(m.priority);
    w.u32(m.clientId);
}
bool decode(wire::Reader& r, OpenObjectRequest& m) {
    (void)(r.text(m.objectId, sizeof m.objectId) && r.text(m.password, sizeof m.password) && r.u8(m.mode) &&
        r.u8(m.priority) && r.u32(m.clientId));
    return finish(r);
}

void encode(wire::Writer& w, const ReopenObjectRequest& m) {
    w.u16(m.handle);
    w.u8(m.mode);
    w.u16(m.reopenArg);
    w.u32(m.clientId);
}
bool decode(wire::Reader& r, ReopenObjectRequest& m) {
    (void)(r.u16(m.handle) && r.u8(m.mode) && r.u16(m.reopenArg) && r.u32(m.clientId));
    return finish(r);
}

// Used for reads and writes alike, 2 + 2 + 4 + 4 = 12 bytes. The data of a write cannot follow
// inside this payload, because decode refuses anything after the position.
void encode(wire::Writer& w, const ObjectIoRequest& m) {
    w.u16(m.handle);
    w.u16(m.count);
    w.u32(m.clientId);
    // Must stay signed: -1 stands for a position the client does not know.
    w.i32(m.position);
}
bool decode(wire::Reader& r, ObjectIoRequest& m) {
    (void)(r.u16(m.handle) && r.u16(m.count) && r.u32(m.clientId) && r.i32(m.position));
    return finish(r);
}

// The offset is signed so that a seek can go backwards.
void encode(wire::Writer& w, const SeekObjectRequest& m) {
    w.u16(m.handle);
    w.i32(m.offset);
    w.u8(m.origin);
    w.u32(m.clientId);
}
bool decode(wire::Reader& r, SeekObjectRequest& m) {
    (void)(r.u16(m.handle) && r.i32(m.offset) && r.u8(m.origin) && r.u32(m.clientId));
    return finish(r);
}

void encode(wire::Writer& w, const CloseObjectRequest& m) {
    w.u16(m.handle);
    w.u16(m.closeFlag);
    w.u32(m.clientId);
}
bool decode(wire::Reader& r, CloseObjectRequest& m) {
    (void)(r.u16(m.handle) && r.u16(m.closeFlag) && r.u32(m.clientId));
    return finish(r);
}

// The mail argument comes after the client id, at the very end: 64 + 13 + 1 + 4 + 2 = 84 bytes.
void encode(wire::Writer& w, const MailObjectRequest& m) {
    w.text(m.objectId, sizeof m.objectId);
    w.text(m.password, sizeof m.password);
    w.u8(m.priority);
    w.u32(m.clientId);
    w.u16(m.mailArg);
}
bool decode(wire::Reader& r, MailObjectRequest& m) {
    (void)(r.text(m.objectId, sizeof m.objectId) && r.text(m.password, sizeof m.password) && r.u8(m.priority) &&
        r.u32(m.clientId) && r.u16(m.mailArg));
    return finish(r);
}

// The group number sits between id and password, unlike the other requests with a password, where
// nothing separates the two.
void encode(wire::Writer& w, const ChangeStgGroupRequest& m) {
    w.text(m.objectId, sizeof m.objectId);
    w.u16(m.stgGroup);
    w.text(m.password, sizeof m.password);
}
bool decode(wire::Reader& r, ChangeStgGroupRequest& m) {
    (void)(r.text(m.objectId, sizeof m.objectId) && r.u16(m.stgGroup) && r.text(m.password, sizeof m.password));
    return finish(r);
}

void encode(wire::Writer& w, const DeleteObjectRequest& m) {
    w.text(m.objectId, sizeof m.objectId);
    w.text(m.password, sizeof m.password);
}
bool decode(wire::Reader& r, DeleteObjectRequest& m) {
    (void)(r.text(m.objectId, sizeof m.objectId) && r.text(m.password, sizeof m.password));
    return finish(r);
}

// The only request of varying length. It does not check the total itself, so the caller has to
// compare stageObjectRequestSize with kRequestPayloadMax beforehand.
void encode(wire::Writer& w, const StageObjectRequest& m) {
    w.text(m.objectId, sizeof m.objectId);
    w.text(m.password, sizeof m.password);
    w.u8(m.priority);
    w.u32(m.clientId);
    // The + 1 sends the terminator, the only thing that marks where the text ends. Neither text
    // may therefore contain a zero byte, or the decoder would take the rest for the next field.
    w.bytes(m.text1.c_str(), m.text1.size() + 1);
    w.bytes(m.text2.c_str(), m.text2.size() + 1);
    w.cstr(m.mailDomain, sizeof m.mailDomain);
    w.bytes(m.data, sizeof m.data);
}
bool decode(wire::Reader& r, StageObjectRequest& m) {
    (void)(r.text(m.objectId, sizeof m.objectId) && r.text(m.password, sizeof m.password) && r.u8(m.priority) &&
        r.u32(m.clientId) && r.cstr(m.text1) && r.cstr(m.text2) &&
        r.cstr(m.mailDomain, sizeof m.mailDomain) && r.bytes(m.data, sizeof m.data));
    return finish(r);
}

// Must count exactly what encode writes. With texts "ab" and "" and the domain "X.COM" it gives 82
// + 3 + 1 + 6 + 40 = 132. The strnlen bound keeps the count inside mailDomain even if the array
// has no terminator.
std::size_t stageObjectRequestSize(const StageObjectRequest& m) {
    return kStageObjectRequestFixedSize + m.text1.size() + 1 + m.text2.size() + 1 +
           strnlen(m.mailDomain, sizeof m.mailDomain - 1) + 1 + KRV_STAGE_DATA_SIZE;
}

void encode(wire::Writer& w, const SetAppTagRequest& m) {
    w.text(m.objectId, sizeof m.objectId);
    w.text(m.appTag, sizeof m.appTag);
}
bool decode(wire::Reader& r, SetAppTagRequest& m) {
    (void)(r.text(m.objectId, sizeof m.objectId) && r.text(m.appTag, sizeof m.appTag));
    return finish(r);
}

void encode(wire::Writer& w, const ResizeObjectRequest& m) {
    w.u16(m.handle);
    w.u16(m.resizeArg);
    w.u32(m.clientId);
}
bool decode(wire::Reader& r, ResizeObjectRequest& m) {
    (void)(r.u16(m.handle) && r.u16(m.resizeArg) && r.u32(m.clientId));
    return finish(r);
}

// Here the client id comes first and the name second: 4 + 81 = 85 bytes.
void encode(wire::Writer& w, const LogonReply& m) {
    w.u32(m.clientId);
    w.text(m.userName, sizeof m.userName);
}
bool decode(wire::Reader& r, LogonReply& m) {
    (void)(r.u32(m.clientId) && r.text(m.userName, sizeof m.userName));
    return finish(r);
}

void encode(wire::Writer& w, const CreateObjectReply& m) {
    w.text(m.objectId, sizeof m.objectId);
    if (m.hasHandle) w.u16(m.handle);
}
// No flag travels for the optional handle: its presence is read from the payload length, 64 bytes
// without it and 66 with it. A single extra byte sets hasHandle but then fails the two-byte read,
// so the reply is refused.
bool decode(wire::Reader& r, CreateObjectReply& m) {
    // Returns at once because the remaining count says nothing about a handle when the id itself
    // could not be read.
    if (!r.text(m.objectId, sizeof m.objectId)) return false;
    m.hasHandle = r.remaining() > 0;
    if (m.hasHandle) r.u16(m.handle);
    return finish(r);
}

void encode(wire::Writer& w, const OpenObjectReply& m) {
    w.u16(m.handle);
    w.i32(m.size);
}
bool decode(wire::Reader& r, OpenObjectReply& m) {
    (void)(r.u16(m.handle) && r.i32(m.size));
    return finish(r);
}

void encode(wire::Writer& w, const HandleReply& m) { w.u16(m.handle); }
bool decode(wire::Reader& r, HandleReply& m) {
    r.u16(m.handle);
    return finish(r);
}

void encode(wire::Writer& w, const WriteObjectReply& m) {
    w.u16(m.written);
    w.i32(m.size);
}
bool decode(wire::Reader& r, WriteObjectReply& m) {
    (void)(r.u16(m.written) && r.i32(m.size));
    return finish(r);
}

void encode(wire::Writer& w, const PositionReply& m) { w.i32(m.position); }
bool decode(wire::Reader& r, PositionReply& m) {
    r.i32(m.position);
    return finish(r);
}

void encode(wire::Writer& w, const StgGroupCountReply& m) { w.u16(m.count); }
bool decode(wire::Reader& r, StgGroupCountReply& m) {
    r.u16(m.count);
    return finish(r);
}

// Makes 24 bytes. The fields unread8 and unread18 lie at offsets 8 and 18 and have to be written
// to keep the later ones in place.
void encode(wire::Writer& w, const ObjectInfo& m) {
    w.u8(m.objectState);
    w.u8(m.state2);
    w.u32(m.value32);
    w.u16(m.date1);
    w.u16(m.unread8);
    w.u16(m.date2);
    w.u16(m.date3);
    w.u16(m.date4);
    w.u16(m.date5);
    w.u32(m.unread18);
    w.u16(m.value16);
}
bool decode(wire::Reader& r, ObjectInfo& m) {
    (void)(r.u8(m.objectState) && r.u8(m.state2) && r.u32(m.value32) && r.u16(m.date1) && r.u16(m.unread8) &&
        r.u16(m.date2) && r.u16(m.date3) && r.u16(m.date4) && r.u16(m.date5) && r.u32(m.unread18) &&
        r.u16(m.value16));
    // Takes the place of finish: a longer reply is accepted and its tail skipped. The skip depends
    // on ok(), so a reply shorter than 24 bytes still fails.
    if (r.ok()) r.skip(r.remaining());
    return r.ok();
}

// The signed result leaves room for -1 beside real sizes. A new request code needs its own case
// here, or it is reported as unknown.
long fixedPayloadSize(std::uint16_t code) {
    switch (code) {
        case RPC_QUERY_STG_GROUP_NAMES: return 0;
        case RPC_CREATE_OBJECT: return kCreateObjectRequestSize;
        case RPC_QUERY_OBJECT: return kObjectIdRequestSize;
        case RPC_OPEN_OBJECT: return kOpenObjectRequestSize;
        case RPC_REOPEN_OBJECT: return kReopenObjectRequestSize;
        case RPC_READ_OBJECT: return kObjectIoRequestSize;
        case RPC_WRITE_OBJECT: return kObjectIoRequestSize;
        case RPC_SEEK_OBJECT: return kSeekObjectRequestSize;
        case RPC_CLOSE_OBJECT: return kCloseObjectRequestSize;
        case RPC_MAIL_OBJECT: return kMailObjectRequestSize;
        case RPC_CHANGE_OBJECT_STG_GROUP: return kChangeStgGroupRequestSize;
        case RPC_DELETE_OBJECT: return kDeleteObjectRequestSize;
        case RPC_ABORT_OPEN: return 0;
        case RPC_CLIENT_INIT: return kLogonRequestSize;
        case RPC_CLIENT_EXIT: return 0;
        // This 0 is not a length to enforce. A complete stage payload has at least 82 + 3 + 40 =
        // 125 bytes, the 3 being the terminators of three empty texts, so callers must tell this
        // code apart from those whose payload is empty.
        case RPC_STAGE_OBJECT: return 0;
        case RPC_QUERY_MAIL: return 0;
        case RPC_WAIT_OPEN_OBJECT: return kOpenObjectRequestSize;
        case RPC_SET_APP_TAG: return kSetAppTagRequestSize;
        case RPC_GET_APP_TAG: return kObjectIdRequestSize;
        case RPC_RESIZE_OBJECT: return kResizeObjectRequestSize;
        default: return -1;
    }
}

}  // namespace krv::proto
