// The calls that ask the server about objects and act on whole objects: query an object, list the
// storage groups, move an object to another storage group, read and set its application tag, ask
// for it to be staged or mailed (by Tabrix mail when nobody is logged on), and query the mail.
#include <algorithm>
#include <cstring>
#include <vector>

#include "krvapi.h"
#include "platform/kernel/memory.h"
#include "storage/client/args.h"
#include "storage/client/client_state.h"
#include "storage/client/net_state.h"
#include "storage/client/qrb_calls.h"
#include "storage/client/queries.h"
#include "storage/client/raw_data.h"
#include "storage/client/request.h"
#include "storage/client/staging.h"

// KrvQueryObject hands the caller's ObjectInfo to queryObject as plain bytes, and the reply is
// copied over it unconverted, so any padding or extra field here would shift what the caller
// reads.
static_assert(sizeof(ObjectInfo) == krv::proto::kObjectInfoSize);
// receiveStgGroupNames fills its block with packed 36-byte records, and that block is then cast to
// StgGroupName*. A different struct size would misplace each record after the first.
static_assert(sizeof(StgGroupName) == KRV_STG_GROUP_NAME_SIZE);

namespace krv {
namespace {

// The object state reported before log-on.
constexpr std::uint8_t kStateNotLoggedOn = 7;

// Accepts 1, 2 and 3; 0 and 4 are both refused.
bool badPriority(std::uint8_t priority) { return priority < 1 || priority > 3; }

// One request whose reply carries nothing the call reads: its status is the answer.
template <typename Rec>
std::uint16_t statusOf(std::uint16_t code, const Rec& record) {
    Reply reply;
    // A nonzero result here means the exchange itself failed or was refused as busy, so
    // reply.status holds no answer from the server and must not be returned.
    if (std::uint16_t st = exchangeRecord(code, record, reply); st != 0) return st;
    return reply.status;
}

}  // namespace

std::uint16_t queryObject(const char* objectId, std::uint8_t* out, std::size_t outSize) {
    trace("@KrvQueryObject()\n");
    // outSize may exceed the record but never fall below it, so the copy further down always
    // delivers at least one whole record.
    if (!out || outSize < proto::kObjectInfoSize) return KRV_INVALID_PARAMETER;
    if (!client().loggedOn) {
        // Before log-on only the first byte is written and the call still succeeds. The object id
        // has not been checked at this point, and the rest of out keeps what the caller had in it.
        out[0] = kStateNotLoggedOn;
        return KRV_SUCCESS;
    }
    if (badObjectId(objectId)) return KRV_INVALID_OBJECT_HANDLE;
    proto::ObjectIdRequest rq;
    copyField(rq.objectId, objectId);
    // The server may take long to look an object up (it may have to mount its volume).
    net().fn.NetSetTimeout(KRV_LONG_WAIT_SECONDS);
    trace("@KrvQueryStatic()\n");
    Reply reply;
    std::uint16_t st = exchangeRecord(proto::RPC_QUERY_OBJECT, rq, reply);
    if (st == 0 && reply.status == 0) {
        // A reply shorter than the record would leave the caller's stale bytes looking answered.
        if (reply.length < proto::kObjectInfoSize) st = handleNetError(NETWORK_FAILURE);
        else std::memcpy(out, reply.data, std::min<std::size_t>(reply.length, outSize));
    }
    // A network failure above goes through handleNetError, which terminates the transport, so its
    // functions may be called again only if it is still loaded. The limit set before the request
    // is undone here on success and failure alike.
    if (net().loaded) net().fn.NetSetTimeout(0);
    return st != 0 ? st : reply.status;
}

}  // namespace krv

using namespace krv;

extern "C" {

// A null out is passed on as it is; queryObject refuses it with KRV_INVALID_PARAMETER.
KrvStatus KrvQueryObject(const char* objectId, ObjectInfo* out) {
    return queryObject(objectId, reinterpret_cast<std::uint8_t*>(out), sizeof(ObjectInfo));
}

// The answer comes in two parts: an RPC reply whose first two bytes are the record count, then the
// records themselves as raw data. On success with a nonzero count the caller owns *block and gives
// it back through KrvFree.
KrvStatus KrvQueryObjectStgGroupNames(std::uint16_t* count, StgGroupName** block) {
    trace("@KrvQueryObjectStgGroupNames()\n");
    trace("@KrvQueryDynamic()\n");
    if (!client().loggedOn) return KRV_NOT_LOGGED_ON;
    if (!count || !block) return KRV_INVALID_PARAMETER;
    *count = 0;
    *block = nullptr;
    const NetConnection conn = client().connection;
    // A message, not a request through exchange: the asynchronous open's rule holds all the same.
    if (client().answerOutstanding) return SER_BUSY;
    if (NetStatus ns = net().fn.NetSendMessage(conn, proto::kStgGroupNamesMessage, 0); ns != 0) return handleNetError(ns);
    Reply reply;
    // As in exchange, a reported length above what was asked for counts as a network failure, even
    // if the receive itself returned 0.
    if (NetStatus ns = net().fn.NetReceiveRpc(conn, reply.data, proto::kReplyMax, &reply.length, &reply.status);
        ns != 0 || reply.length > proto::kReplyMax)
        return handleNetError(ns ? ns : NETWORK_FAILURE);
    if (reply.status) return reply.status;
    // Without the count the records that follow cannot be told from the next reply.
    if (reply.length < 2) return handleNetError(NETWORK_FAILURE);
    const std::uint16_t c = wire::getU16(reply.data);
    *count = c;
    // receiveStgGroupNames needs a count above 0, so an empty list ends here with *block null.
    if (c == 0) return KRV_SUCCESS;
    void* b = nullptr;
    // For c = 3 this reads 3 * 36 = 108 bytes. If it fails, *block stays null although *count
    // already holds c, so the caller must go by the status.
    if (std::uint16_t st = receiveStgGroupNames(conn, c, &b); st != 0) return st;
    *block = static_cast<StgGroupName*>(b);
    return KRV_SUCCESS;
}

// Releases blocks that came from GlobalAlloc, such as the one from KrvQueryObjectStgGroupNames;
// null is accepted and does nothing.
KrvStatus KrvFree(void* block) {
    trace("@KrvFree()\n");
    if (block) plat::GlobalFree(block);
    return KRV_SUCCESS;
}

KrvStatus KrvQueryMail(void* buffer) {
    KRV_ENTER("KrvQueryMail");
    if (!buffer) return KRV_INVALID_PARAMETER;
    Reply reply;
    if (std::uint16_t st = exchange(client().connection, proto::RPC_QUERY_MAIL, nullptr, 0, reply); st != 0) return st;
    if (reply.status) return reply.status;
    // The caller's buffer must have room for KRV_MAIL_BUFFER_SIZE bytes. A longer reply is cut
    // there, and a shorter one leaves the rest of the buffer as it was.
    std::memcpy(buffer, reply.data, std::min<std::size_t>(reply.length, KRV_MAIL_BUFFER_SIZE));
    return KRV_SUCCESS;
}

KrvStatus KrvGetAppTag(const char* objectId, char* tag) {
    KRV_ENTER("KrvGetAppTag");
    if (badObjectId(objectId)) return KRV_INVALID_OBJECT_HANDLE;
    if (!tag) return KRV_INVALID_APP_TAG;
    proto::ObjectIdRequest rq;
    copyField(rq.objectId, objectId);
    Reply reply;
    if (std::uint16_t st = exchangeRecord(proto::RPC_GET_APP_TAG, rq, reply); st != 0) return st;
    if (reply.status) return reply.status;
    // At most the 8 characters a tag has, always terminated after them.
    const std::size_t n = std::min<std::size_t>(reply.length, KRV_APP_TAG_SIZE - 1);
    // A 5-byte reply gives n = 5 and a terminator in tag[5]. The caller's buffer needs
    // KRV_APP_TAG_SIZE bytes for the longest case.
    std::memcpy(tag, reply.data, n);
    tag[n] = 0;
    return KRV_SUCCESS;
}

KrvStatus KrvSetAppTag(const char* objectId, const char* tag) {
    KRV_ENTER("KrvSetAppTag");
    if (badObjectId(objectId)) return KRV_INVALID_OBJECT_HANDLE;
    // The bounded scan looks at no more than KRV_APP_TAG_SIZE characters, so an unterminated tag
    // is refused without reading on. Eight characters pass, nine do not.
    if (!tag || strnlen(tag, KRV_APP_TAG_SIZE) >= KRV_APP_TAG_SIZE) return KRV_INVALID_APP_TAG;
    proto::SetAppTagRequest rq;
    copyField(rq.objectId, objectId);
    copyField(rq.appTag, tag);
    return statusOf(proto::RPC_SET_APP_TAG, rq);
}

KrvStatus KrvChangeObjectStgGroup(const char* objectId, std::uint16_t stgGroup, const char* password) {
    KRV_ENTER("KrvChangedObjectStgGroup");
    if (badObjectId(objectId)) return KRV_INVALID_OBJECT_HANDLE;
    if (badPassword(password)) return KRV_INVALID_PASSWORD;
    proto::ChangeStgGroupRequest rq;
    copyField(rq.objectId, objectId);
    rq.stgGroup = stgGroup;
    copyField(rq.password, password);
    return statusOf(proto::RPC_CHANGE_OBJECT_STG_GROUP, rq);
}

KrvStatus KrvMailObject(const char* objectId, const char* password, std::uint8_t priority, ClientHandle* handle,
                        std::int16_t mailArgument) {
    auto& c = client();
    trace("@KrvMailObject()\n");
    // The bridge is brought up even when the client is logged on. bridgeUp is set only after both
    // the load and the init succeeded; if the init fails, the library is freed again, so the next
    // call starts from the beginning.
    if (!c.bridgeUp) {
        if (!LoadQrbDll()) {
            fileTrace("Loading of tabrix DLL failed\n");
            return KRV_NOT_LOGGED_ON;
        }
        if (qrbTabrixInit() != 0) {
            FreeQrbDll();
            return KRV_NOT_LOGGED_ON;
        }
        c.bridgeUp = true;
    }
    // The refusal is kept instead of returned at once, because without a log-on the bridge has to
    // be released first. A missing handle counts only when logged on, since the mail path does not
    // use one.
    std::uint16_t refused = 0;
    if (badObjectId(objectId)) refused = KRV_INVALID_OBJECT_HANDLE;
    else if (badPassword(password)) refused = KRV_INVALID_PASSWORD;
    else if (!handle && c.loggedOn) refused = KRV_INVALID_CLIENT;
    else if (badPriority(priority)) refused = KRV_INVALID_PRIORITY;
    if (!c.loggedOn) {
        if (refused) {
            releaseBridge();
            return refused;
        }
        return stageByMail(objectId, password, priority, mailArgument);
    }
    if (refused) return refused;
    proto::MailObjectRequest rq;
    copyField(rq.objectId, objectId);
    copyField(rq.password, password);
    rq.priority = priority;
    rq.clientId = handle->clientId;
    // The cast keeps the bits: -1 travels as 65535.
    rq.mailArg = static_cast<std::uint16_t>(mailArgument);
    return statusOf(proto::RPC_MAIL_OBJECT, rq);
}

KrvStatus KrvStageObject(const char* objectId, const char* password, std::uint8_t priority, ClientHandle* handle) {
    KRV_ENTER("KrvStageObject");
    return KrvStageObject2(objectId, password, priority, handle, "", "", nullptr);
}

KrvStatus KrvStageObject2(const char* objectId, const char* password, std::uint8_t priority, ClientHandle* handle,
                          const char* text1, const char* text2, const void* callerData) {
    KRV_ENTER("KrvStageObject2");
    if (badObjectId(objectId)) return KRV_INVALID_OBJECT_HANDLE;
    if (badPassword(password)) return KRV_INVALID_PASSWORD;
    char domain[KRV_MAIL_DOMAIN_SIZE] = {};
    // bridgeUp is tested first because the entry table may be used only while the bridge is
    // loaded.
    if (!client().bridgeUp || KRV_QRB_CALL(kMailGetDomainName, QRBMailGetDomainName)(domain) != 0) return KRV_INIT_FAILED;
    // The last byte is forced to zero so that the strlen below stays inside the array, whatever
    // the bridge wrote.
    domain[KRV_MAIL_DOMAIN_SIZE - 1] = 0;
    if (!handle) return KRV_INVALID_CLIENT;
    if (badPriority(priority)) return KRV_INVALID_PRIORITY;

    proto::StageObjectRequest rq;
    copyField(rq.objectId, objectId);
    copyField(rq.password, password);
    rq.priority = priority;
    rq.clientId = handle->clientId;
    // The texts are measured only as far as a request could carry them.
    const std::size_t room = proto::kRequestPayloadMax;
    // A null text counts as length 0. An overlong one stops at room, which is enough to make the
    // size check below refuse it.
    const std::size_t len1 = text1 ? strnlen(text1, room) : 0;
    const std::size_t len2 = text2 ? strnlen(text2, room) : 0;
    // Each string is counted with its terminator: texts of 10 and 20 characters add 11 and 21
    // bytes. The caller's data block is counted even when callerData is null.
    if (proto::kStageObjectRequestFixedSize + len1 + 1 + len2 + 1 + std::strlen(domain) + 1 + KRV_STAGE_DATA_SIZE > room)
        return KRV_INVALID_PARAMETER;
    rq.text1.assign(text1 ? text1 : "", len1);
    rq.text2.assign(text2 ? text2 : "", len2);
    std::memcpy(rq.mailDomain, domain, sizeof domain);
    // callerData must point to at least KRV_STAGE_DATA_SIZE readable bytes, as no length comes
    // with it.
    if (callerData) std::memcpy(rq.data, callerData, KRV_STAGE_DATA_SIZE);

    // The payload varies with the texts, so it is sized from the filled record and sent through
    // exchange directly, not through the fixed buffer of exchangeRecord. The record must be
    // complete before this line.
    std::vector<std::uint8_t> payload(proto::stageObjectRequestSize(rq));
    wire::Writer w(payload.data(), payload.size());
    proto::encode(w, rq);
    Reply reply;
    if (std::uint16_t st = exchange(client().connection, proto::RPC_STAGE_OBJECT, payload.data(),
                                    static_cast<std::uint16_t>(w.size()), reply);
        st != 0)
        return st;
    return reply.status;
}

}  // extern "C"
