// The query, tag, storage-group, mail and stage calls against an arbitrary server: whatever the
// replies and the storage-group records say, and in whatever pieces they arrive, nothing is
// written past the caller's buffers (each exactly its stated size) and every block is freed.
// The asynchronous open takes its answer from the same bytes, driven by a message loop on the
// virtual clock, with an abort at a tick the input chooses: the window hears of it at most once
// (a cell only with success), nothing but the abort is sent while the answer is outstanding, and
// once the open has ended no timer, instance or flag is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "krvapi.h"
#include "platform/kernel/memory.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"
#include "storage/client/async_open.h"
#include "storage/client/client_state.h"
#include "storage/client/net_state.h"

namespace {

const std::uint8_t* stream;
std::size_t streamSize, streamPos;
std::size_t pieceLimit;

std::size_t take(std::uint8_t* out, std::size_t n) {
    n = std::min({n, streamSize - streamPos, pieceLimit});
    if (out && n) std::memcpy(out, stream + streamPos, n);
    streamPos += n;
    return n;
}

// While the answer of the asynchronous open is outstanding only the abort (13) may go out.
NetStatus sendRpc(NetConnection, const void*, std::uint16_t, std::uint16_t*, std::uint16_t code) {
    if (krv::client().answerOutstanding && code != 13) __builtin_trap();
    return 0;
}
NetStatus sendMessage(NetConnection, std::uint16_t, std::uint16_t) {
    if (krv::client().answerOutstanding) __builtin_trap();
    return 0;
}
NetStatus checkDataAvail(NetConnection, std::uint16_t* available) {
    *available = streamPos < streamSize ? 1 : 0;
    return 0;
}
NetStatus receiveMessage(NetConnection, std::uint16_t* message, std::uint16_t) {
    *message = 0;
    if (streamSize - streamPos < 4) return NETERR_WENT_AWAY;
    *message = static_cast<std::uint16_t>(stream[streamPos] | (stream[streamPos + 1] << 8));
    streamPos += 4;
    return 0;
}
NetStatus receive(NetConnection, void* buf, std::uint16_t len, std::uint16_t* got) {
    if (streamPos >= streamSize) return NETERR_WENT_AWAY;
    *got = static_cast<std::uint16_t>(take(static_cast<std::uint8_t*>(buf), len));
    return 0;
}
// A transport that reads the whole header and payload, placing at most max bytes.
NetStatus receiveRpc(NetConnection, void* buf, std::uint16_t max, std::uint16_t* length, std::uint16_t* status) {
    if (streamSize - streamPos < 4) return NETERR_WENT_AWAY;
    const std::uint8_t* h = stream + streamPos;
    streamPos += 4;
    *status = static_cast<std::uint16_t>(h[0] | (h[1] << 8));
    const std::size_t announced = static_cast<std::size_t>(h[2] | (h[3] << 8));
    if (length) *length = 0;
    if (max == 0) return 0;
    const std::size_t placed = std::min<std::size_t>(announced, max);
    if (streamSize - streamPos < announced) return NETERR_WENT_AWAY;
    std::memcpy(buf, stream + streamPos, placed);
    streamPos += announced;
    if (length) *length = static_cast<std::uint16_t>(placed);
    return 0;
}
NetStatus setTimeout(std::uint16_t) { return 0; }
NetStatus terminate() { return 0; }
NetStatus logTrace(const char*) { return 0; }

// What the window heard of the asynchronous open.
int doneMessages;
AccessHandleCell** expectedCellOut;
plat::LRESULT windowProc(plat::HWND h, plat::UINT m, plat::WPARAM w, plat::LPARAM l) {
    if (m != WM_ASYNC_OPEN_DONE) return plat::DefWindowProc(h, m, w, l);
    ++doneMessages;
    // An open ends before its window is told, and a cell comes only with success.
    if (krv::client().pendingOpen || (w == 0) != (l != 0)) __builtin_trap();
    if (w == 0) {
        if (reinterpret_cast<plat::LPARAM>(*expectedCellOut) != l) __builtin_trap();
        plat::GlobalFree(*expectedCellOut);
    }
    return 0;
}

plat::HWND asyncWindow() {
    static plat::HWND w = [] {
        plat::WNDCLASS wc;
        wc.lpfnWndProc = windowProc;
        wc.lpszClassName = "FuzzCaller";
        plat::RegisterClass(&wc);
        return plat::CreateWindow("FuzzCaller", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
    }();
    return w;
}

void tick() {
    plat::test::advanceClock(1000);
    plat::MSG m;
    while (plat::PeekMessage(&m, 0, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&m);
}

// control: bits 0-2 the tick of the abort (7: none), bit 3 a call while the open is pending,
// bit 4 the long wait run out at the end.
void driveAsyncOpen(std::uint8_t control, ClientHandle* handle) {
    AccessHandleCell* cell = nullptr;
    std::uint16_t abortId = 0;
    doneMessages = 0;
    expectedCellOut = &cell;
    if (KrvWaitOpenObject2("A/B/C", "pw", 1, &cell, 2, handle, asyncWindow(), 1, 2, &abortId) != KRV_SUCCESS) return;
    if (control & 8) {
        std::vector<std::uint8_t> mail(KRV_MAIL_BUFFER_SIZE);
        KrvQueryMail(mail.data());
    }
    for (int t = 0; t < 7 && krv::client().pendingOpen; ++t) {
        if (t == (control & 7)) {
            const KrvStatus st = KrvAbortOpen(abortId);
            if (st != 0 && st != 1) __builtin_trap();
        }
        tick();
    }
    if ((control & 16) && krv::client().pendingOpen) {
        plat::test::advanceClock(KRV_LONG_WAIT_SECONDS * 1000u);
        tick();
        tick();  // an abort asked just before goes out on one tick and ends on the next
    }
    if (doneMessages > 1) __builtin_trap();
    if (!krv::client().pendingOpen &&
        (krv::client().answerOutstanding || plat::test::timerCount() || plat::test::procInstanceCount()))
        __builtin_trap();
    krv::abandonPendingOpen();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    // Eight calls of three bits each, the largest piece a receive hands out, and how the
    // asynchronous open is driven.
    const std::uint32_t calls = data[0] | (data[1] << 8) | (data[2] << 16);
    pieceLimit = std::size_t{data[3]} * 61 + 1;
    const std::uint8_t asyncControl = data[4];
    stream = data + 5, streamSize = size - 5, streamPos = 0;
    plat::test::useVirtualClock(0);

    auto& net = krv::net();
    net.fn = NetFunctionTable{};
    net.fn.NetSendRpc = sendRpc;
    net.fn.NetSendMessage = sendMessage;
    net.fn.NetReceive = receive;
    net.fn.NetReceiveRpc = receiveRpc;
    net.fn.NetCheckDataAvail = checkDataAvail;
    net.fn.NetReceiveMessage = receiveMessage;
    net.fn.NetSetTimeout = setTimeout;
    net.fn.NetTerminate = terminate;
    net.fn.LogTrace = logTrace;
    net.loaded = true;
    auto& client = krv::client();
    client.loggedOn = true;
    client.connection = 1;
    ClientHandle handle{7, 1};

    for (int i = 0; i < 8; ++i) {
        switch ((calls >> (3 * i)) & 7) {
            case 0: {
                std::vector<std::uint8_t> info(sizeof(ObjectInfo));
                KrvQueryObject("A/B/C", reinterpret_cast<ObjectInfo*>(info.data()));
                break;
            }
            case 1: {
                std::uint16_t count = 0;
                StgGroupName* block = nullptr;
                if (KrvQueryObjectStgGroupNames(&count, &block) == KRV_SUCCESS && count && !block) __builtin_trap();
                KrvFree(block);
                break;
            }
            case 2: {
                std::vector<char> tag(KRV_APP_TAG_SIZE);
                if (KrvGetAppTag("A/B/C", tag.data()) == KRV_SUCCESS && !std::memchr(tag.data(), 0, tag.size()))
                    __builtin_trap();
                break;
            }
            case 3: {
                std::vector<std::uint8_t> mail(KRV_MAIL_BUFFER_SIZE);
                KrvQueryMail(mail.data());
                break;
            }
            case 4: KrvSetAppTag("A/B/C", "TAG"); break;
            case 5: KrvChangeObjectStgGroup("A/B/C", 1, "pw"); break;
            case 6: KrvMailObject("A/B/C", "pw", 1, &handle, 3); break;
            default: driveAsyncOpen(asyncControl, &handle); break;
        }
    }
    client.loggedOn = false;
    net = krv::NetState{};
    return 0;
}
