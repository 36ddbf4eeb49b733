// The OmbrKrv* entry points: the main program's calling shapes over the KRV calls. Each forwards
// its arguments and answers the call's status unchanged; they trace nothing of their own.
#include "storage/client/forwarding.h"

#include <cstring>

#include "storage/client/queries.h"
#include "storage/common/wire.h"

namespace krv {
namespace {

// Where the five packed date words start in the record. The steps are uneven: bytes 8 and 9 lie
// between the first two dates and are not read, nor are bytes 18 to 21 after the last.
constexpr std::size_t kDateOffsets[5] = {6, 10, 12, 14, 16};

}  // namespace

// No length is passed, so the caller must supply at least 24 bytes: the last word read covers
// bytes 22 and 23. Each date word splits into three bit fields. For example, 0x1E6F gives day 15
// (low five bits), month 3 (next four) and 15 (top seven), which stands for 1995. The year stays
// an offset, and a zero word gives three zeros.
void unpackObjectInfo(const std::uint8_t* info, ObjectInfoWords& out) {
    std::memset(&out, 0, sizeof out);
    out.objectState = info[0];
    out.state2 = info[1];
    out.value32 = wire::getU32(info + 2);
    for (int i = 0; i < 5; ++i) {
        const std::uint16_t d = wire::getU16(info + kDateOffsets[i]);
        out.dates[i][0] = d & 0x1F;          // day
        out.dates[i][1] = (d >> 5) & 0x0F;   // month
        out.dates[i][2] = d >> 9;            // years since 1980
    }
    out.value16 = wire::getU16(info + 22);
    out.zero = 0;
}

}  // namespace krv

extern "C" {

// The answer is 1 for a listed status and 0 otherwise, not a KRV status. The buffer needs room for
// KRV_MSG_BUFFER_SIZE characters, since no size is passed.
int16_t OmbrKrvLoadErrorString(std::uint16_t status, char* buffer) { return KrvGetMsgString(status, buffer); }

KrvStatus OmbrKrvAbortOpen(OmbrKrvSlot4, std::uint16_t abortId) { return KrvAbortOpen(abortId); }

// Once the server's reply has arrived the cell is freed, even if that reply carries an error
// status, so the caller must not use it again. If the exchange itself fails, the cell and its list
// node stay.
KrvStatus OmbrKrvCloseObject(OmbrKrvSlot4, AccessHandleCell* cell, std::uint16_t closeFlag) {
    return KrvCloseObject(cell, closeFlag);
}

// cellOut must be given even when openFlag is 0; it then receives null.
KrvStatus OmbrKrvCreateObject(ClientHandle* client, std::uint16_t createArgument, std::uint16_t openFlag, OmbrKrvSlot8,
                              char* objectIdOut, AccessHandleCell** cellOut) {
    return KrvCreateObject(createArgument, openFlag, "", client, objectIdOut, cellOut);
}

KrvStatus OmbrKrvOpenObject(ClientHandle* client, const char* objectId, OmbrKrvSlot4, std::uint8_t accessMode,
                            std::uint8_t priority, AccessHandleCell** cellOut) {
    return KrvOpenObject(objectId, "", accessMode, priority, client, cellOut);
}

// The count is checked before the cell and the buffer, so a count of 0 sets countRead to 0 and
// succeeds without a read request.
KrvStatus OmbrKrvReadObject(OmbrKrvSlot4, AccessHandleCell* cell, void* buffer, std::uint16_t count,
                            std::uint16_t* countRead) {
    return KrvReadObject(cell, buffer, count, countRead);
}

// The caller keeps the same cell: on success the new handle is written into it.
KrvStatus OmbrKrvReopenObject(OmbrKrvSlot4, AccessHandleCell* cell, std::uint8_t accessMode,
                              std::uint16_t reopenArgument) {
    return KrvReopenObject(cell, accessMode, reopenArgument);
}

KrvStatus OmbrKrvSeekObject(OmbrKrvSlot4, AccessHandleCell* cell, std::int32_t offset, std::uint8_t origin,
                            std::int32_t* newPosition) {
    return KrvSeekObject(cell, offset, origin, newPosition);
}

KrvStatus OmbrKrvWaitOpenObject(ClientHandle* client, const char* objectId, OmbrKrvSlot4, std::uint8_t accessMode,
                                std::uint8_t priority, AccessHandleCell** cellOut, std::uint16_t window,
                                std::uint32_t user1, std::uint32_t user2, std::uint16_t* abortIdOut) {
    return KrvWaitOpenObject2(objectId, "", accessMode, cellOut, priority, client, window, user1, user2, abortIdOut);
}

KrvStatus OmbrKrvWriteObject(OmbrKrvSlot4, AccessHandleCell* cell, const void* data, std::uint16_t count,
                             std::uint16_t* countWritten) {
    return KrvWriteObject(cell, data, count, countWritten);
}

KrvStatus OmbrKrvResizeObject(OmbrKrvSlot4, AccessHandleCell* cell, std::uint16_t resizeArgument) {
    return KrvResizeObject(cell, resizeArgument);
}

KrvStatus OmbrKrvDeleteObject(OmbrKrvSlot4, const char* objectId, OmbrKrvSlot4) { return KrvDeleteObject(objectId, ""); }

// SER_BUSY, given while an asynchronous open still awaits its answer, leaves the client block
// valid for another try. Past that check the block is freed even if the server cannot be reached.
KrvStatus OmbrKrvLogoff(ClientHandle* client) { return KrvClientExit(client); }

KrvStatus OmbrKrvLogon(ClientHandle** out, OmbrKrvSlot12) { return KrvClientInit(out); }

KrvStatus OmbrKrvMailObject(ClientHandle* client, const char* objectId, OmbrKrvSlot4, std::uint8_t priority,
                            OmbrKrvSlot4) {
    return KrvMailObject(objectId, "", priority, client, 2);
}

KrvStatus OmbrKrvQueryObject(OmbrKrvSlot4, const char* objectId, ObjectInfoWords* out) {
    if (!out) return KRV_INVALID_PARAMETER;
    // Zeroed first: before log-on only the state byte is written, and the rest must not be
    // whatever the stack held.
    std::uint8_t info[krv::kQueryBufferSize] = {};
    if (KrvStatus st = krv::queryObject(objectId, info, sizeof info); st != KRV_SUCCESS) return st;
    krv::unpackObjectInfo(info, *out);
    return KRV_SUCCESS;
}

KrvStatus OmbrKrvStageObject(ClientHandle* client, const char* objectId, OmbrKrvSlot4, std::uint8_t priority,
                             const void* callerData) {
    return KrvStageObject2(objectId, "", priority, client, "", "", callerData);
}

KrvStatus OmbrKrvChangeStorageProfile(OmbrKrvSlot4, const char* objectId, OmbrKrvSlot4, std::uint16_t stgGroup) {
    return KrvChangeObjectStgGroup(objectId, stgGroup, "");
}

KrvStatus OmbrKrvQueryStorageProfileNames(OmbrKrvSlot4, std::uint16_t* count, StgGroupName** block) {
    return KrvQueryObjectStgGroupNames(count, block);
}

}  // extern "C"
