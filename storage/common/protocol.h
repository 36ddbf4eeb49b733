// The KRV requests and replies, field by field: one encoder and one decoder per record, shared
// by the client library, the transports and the server. Headers are {code or status, payload
// length}; records are packed little-endian. Decoders read from a wire::Reader over exactly the
// payload received and answer false unless the record is whole and the payload holds nothing more
// (a decoder of a variable record checks its own end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "krvapi.h"
#include "krvnet.h"
#include "storage/common/wire.h"

namespace krv::proto {

enum RequestCode : std::uint16_t {
    RPC_QUERY_STG_GROUP_NAMES = 1,
    RPC_CREATE_OBJECT = 2,
    RPC_QUERY_OBJECT = 3,
    RPC_OPEN_OBJECT = 4,
    RPC_REOPEN_OBJECT = 5,
    RPC_READ_OBJECT = 6,
    RPC_WRITE_OBJECT = 7,
    RPC_SEEK_OBJECT = 8,
    RPC_CLOSE_OBJECT = 9,
    RPC_MAIL_OBJECT = 10,
    RPC_CHANGE_OBJECT_STG_GROUP = 11,
    RPC_DELETE_OBJECT = 12,
    RPC_ABORT_OPEN = 13,
    RPC_CLIENT_INIT = 14,
    RPC_CLIENT_EXIT = 15,
    RPC_STAGE_OBJECT = 16,
    RPC_QUERY_MAIL = 17,
    RPC_WAIT_OPEN_OBJECT = 18,
    RPC_SET_APP_TAG = 19,
    RPC_GET_APP_TAG = 20,
    RPC_RESIZE_OBJECT = 21,
};
inline constexpr std::uint16_t kFirstRequest = 1;
inline constexpr std::uint16_t kLastRequest = 21;

// The message that asks for the storage-group names; its NetMessage {1, 0} reads on the wire like a
// request header with code 1 and no payload.
inline constexpr std::uint16_t kStgGroupNamesMessage = 1;

// Replies are read into 1024 bytes unless a request says otherwise.
inline constexpr std::uint16_t kReplyMax = 1024;
// The largest request payload that fits a transport's request buffer with its header.
inline constexpr std::uint16_t kRequestPayloadMax = KRV_IO_BUFFER_SIZE - RPC_HEADER_SIZE;
// The piece size of raw data, by transport type.
std::uint16_t pieceSize(std::uint16_t transportType);
// The server's send unit for raw data, which SPX pieces must not cross.
inline constexpr std::uint16_t kServerSendUnit = KRV_IO_BUFFER_SIZE;

// RpcRequestHeader, RpcReplyHeader and NetMessage share one shape.
struct Header {
    std::uint16_t first = 0;  // request code, reply status or message
    std::uint16_t length = 0; // payload length (0 in a NetMessage)
};
void encode(wire::Writer& w, const Header& h);
bool decode(wire::Reader& r, Header& h);

// ---- requests ----
struct LogonRequest {  // 14
    char userName[KRV_USER_NAME_SIZE] = {};
};
struct CreateObjectRequest {  // 2
    std::uint16_t createArg = 0;
    std::uint16_t openFlag = 0;
    char password[KRV_PASSWORD_SIZE] = {};
    std::uint32_t clientId = 0;
};
struct ObjectIdRequest {  // 3 and 20: the object id alone
    char objectId[KRV_OBJECT_ID_SIZE] = {};
};
struct OpenObjectRequest {  // 4 and 18
    char objectId[KRV_OBJECT_ID_SIZE] = {};
    char password[KRV_PASSWORD_SIZE] = {};
    std::uint8_t mode = 0;
    std::uint8_t priority = 0;
    std::uint32_t clientId = 0;
};
struct ReopenObjectRequest {  // 5
    std::uint16_t handle = 0;
    std::uint8_t mode = 0;
    std::uint16_t reopenArg = 0;
    std::uint32_t clientId = 0;
};
struct ObjectIoRequest {  // 6 and 7
    std::uint16_t handle = 0;
    std::uint16_t count = 0;
    std::uint32_t clientId = 0;
    std::int32_t position = -1;  // -1: the client does not know it
};
struct SeekObjectRequest {  // 8
    std::uint16_t handle = 0;
    std::int32_t offset = 0;
    std::uint8_t origin = 0;
    std::uint32_t clientId = 0;
};
struct CloseObjectRequest {  // 9
    std::uint16_t handle = 0;
    std::uint16_t closeFlag = 0;
    std::uint32_t clientId = 0;
};
struct MailObjectRequest {  // 10
    char objectId[KRV_OBJECT_ID_SIZE] = {};
    char password[KRV_PASSWORD_SIZE] = {};
    std::uint8_t priority = 0;
    std::uint32_t clientId = 0;
    std::uint16_t mailArg = 0;
};
struct ChangeStgGroupRequest {  // 11
    char objectId[KRV_OBJECT_ID_SIZE] = {};
    std::uint16_t stgGroup = 0;
    char password[KRV_PASSWORD_SIZE] = {};
};
struct DeleteObjectRequest {  // 12
    char objectId[KRV_OBJECT_ID_SIZE] = {};
    char password[KRV_PASSWORD_SIZE] = {};
};
// The two caller texts have no width of their own: each travels whole with its terminator, and
// the request as a whole must fit kRequestPayloadMax (stageObjectRequestSize tells).
struct StageObjectRequest {  // 16
    char objectId[KRV_OBJECT_ID_SIZE] = {};
    char password[KRV_PASSWORD_SIZE] = {};
    std::uint8_t priority = 0;
    std::uint32_t clientId = 0;
    std::string text1;
    std::string text2;
    char mailDomain[KRV_MAIL_DOMAIN_SIZE] = {};
    std::uint8_t data[KRV_STAGE_DATA_SIZE] = {};
};
struct SetAppTagRequest {  // 19
    char objectId[KRV_OBJECT_ID_SIZE] = {};
    char appTag[KRV_APP_TAG_SIZE] = {};
};
struct ResizeObjectRequest {  // 21
    std::uint16_t handle = 0;
    std::uint16_t resizeArg = 0;
    std::uint32_t clientId = 0;
};

inline constexpr std::size_t kLogonRequestSize = 81;
inline constexpr std::size_t kCreateObjectRequestSize = 21;
inline constexpr std::size_t kObjectIdRequestSize = 64;
inline constexpr std::size_t kOpenObjectRequestSize = 83;
inline constexpr std::size_t kReopenObjectRequestSize = 9;
inline constexpr std::size_t kObjectIoRequestSize = 12;
inline constexpr std::size_t kSeekObjectRequestSize = 11;
inline constexpr std::size_t kCloseObjectRequestSize = 8;
inline constexpr std::size_t kMailObjectRequestSize = 84;
inline constexpr std::size_t kChangeStgGroupRequestSize = 79;
inline constexpr std::size_t kDeleteObjectRequestSize = 77;
inline constexpr std::size_t kStageObjectRequestFixedSize = 82;  // then three texts and 40 bytes
// The payload length of a stage request: 82, each text and its terminator, 40.
std::size_t stageObjectRequestSize(const StageObjectRequest& m);
inline constexpr std::size_t kSetAppTagRequestSize = 73;
inline constexpr std::size_t kResizeObjectRequestSize = 8;

// ---- replies ----
struct LogonReply {  // 14
    std::uint32_t clientId = 0;
    char userName[KRV_USER_NAME_SIZE] = {};
};
struct CreateObjectReply {  // 2
    char objectId[KRV_OBJECT_ID_SIZE] = {};
    bool hasHandle = false;
    std::uint16_t handle = 0;
};
struct OpenObjectReply {  // 4
    std::uint16_t handle = 0;
    std::int32_t size = 0;
};
struct HandleReply {  // 5, and the late answer of 18
    std::uint16_t handle = 0;
};
struct WriteObjectReply {  // 7
    std::uint16_t written = 0;
    std::int32_t size = 0;
};
struct PositionReply {  // 8
    std::int32_t position = 0;
};
struct StgGroupCountReply {  // 1
    std::uint16_t count = 0;
};
// The fields of the query reply (3) that the client reads; the server may send more bytes, which
// the client hands on unread.
struct ObjectInfo {
    std::uint8_t objectState = 0;
    std::uint8_t state2 = 0;
    std::uint32_t value32 = 0;
    std::uint16_t date1 = 0;
    std::uint16_t unread8 = 0;
    std::uint16_t date2 = 0, date3 = 0, date4 = 0, date5 = 0;
    std::uint32_t unread18 = 0;
    std::uint16_t value16 = 0;
};
inline constexpr std::size_t kLogonReplySize = 85;
inline constexpr std::size_t kObjectInfoSize = 24;

// A DOS date: day in bits 0-4, month in bits 5-8, years since 1980 in bits 9-15.
std::uint16_t dosDate(int year, int month, int day);

void encode(wire::Writer& w, const LogonRequest& m);
void encode(wire::Writer& w, const CreateObjectRequest& m);
void encode(wire::Writer& w, const ObjectIdRequest& m);
void encode(wire::Writer& w, const OpenObjectRequest& m);
void encode(wire::Writer& w, const ReopenObjectRequest& m);
void encode(wire::Writer& w, const ObjectIoRequest& m);
void encode(wire::Writer& w, const SeekObjectRequest& m);
void encode(wire::Writer& w, const CloseObjectRequest& m);
void encode(wire::Writer& w, const MailObjectRequest& m);
void encode(wire::Writer& w, const ChangeStgGroupRequest& m);
void encode(wire::Writer& w, const DeleteObjectRequest& m);
void encode(wire::Writer& w, const StageObjectRequest& m);
void encode(wire::Writer& w, const SetAppTagRequest& m);
void encode(wire::Writer& w, const ResizeObjectRequest& m);
void encode(wire::Writer& w, const LogonReply& m);
void encode(wire::Writer& w, const CreateObjectReply& m);
void encode(wire::Writer& w, const OpenObjectReply& m);
void encode(wire::Writer& w, const HandleReply& m);
void encode(wire::Writer& w, const WriteObjectReply& m);
void encode(wire::Writer& w, const PositionReply& m);
void encode(wire::Writer& w, const StgGroupCountReply& m);
void encode(wire::Writer& w, const ObjectInfo& m);

bool decode(wire::Reader& r, LogonRequest& m);
bool decode(wire::Reader& r, CreateObjectRequest& m);
bool decode(wire::Reader& r, ObjectIdRequest& m);
bool decode(wire::Reader& r, OpenObjectRequest& m);
bool decode(wire::Reader& r, ReopenObjectRequest& m);
bool decode(wire::Reader& r, ObjectIoRequest& m);
bool decode(wire::Reader& r, SeekObjectRequest& m);
bool decode(wire::Reader& r, CloseObjectRequest& m);
bool decode(wire::Reader& r, MailObjectRequest& m);
bool decode(wire::Reader& r, ChangeStgGroupRequest& m);
bool decode(wire::Reader& r, DeleteObjectRequest& m);
bool decode(wire::Reader& r, StageObjectRequest& m);
bool decode(wire::Reader& r, SetAppTagRequest& m);
bool decode(wire::Reader& r, ResizeObjectRequest& m);
bool decode(wire::Reader& r, LogonReply& m);
// The create reply has the handle only when the request's open flag was set.
bool decode(wire::Reader& r, CreateObjectReply& m);
bool decode(wire::Reader& r, OpenObjectReply& m);
bool decode(wire::Reader& r, HandleReply& m);
bool decode(wire::Reader& r, WriteObjectReply& m);
bool decode(wire::Reader& r, PositionReply& m);
bool decode(wire::Reader& r, StgGroupCountReply& m);
// Reads the known fields of at least 24 bytes; further bytes are skipped.
bool decode(wire::Reader& r, ObjectInfo& m);

// The request record's payload size for a fixed-size request, or 0 for the empty payloads
// (13, 15, 17) and for the stage request, whose length varies; -1 for an unknown code.
long fixedPayloadSize(std::uint16_t code);

}  // namespace krv::proto
