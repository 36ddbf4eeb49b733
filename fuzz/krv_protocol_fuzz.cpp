// Every KRV record decoder over arbitrary bytes: a decoder may refuse, never read past the span.
#include <cstddef>
#include <cstdint>

#include "storage/common/protocol.h"

namespace {

// Takes the first input byte as the choice of record type and gives the remaining bytes to that
// type's decoder. A refusal ends the run quietly. A record that decodes is encoded again into a
// fixed buffer, and the run traps if the writer reports overflow. Nothing is kept between inputs.
template <typename Rec>
void tryDecode(const std::uint8_t* data, std::size_t size) {
    krv::wire::Reader r(data, size);
    Rec rec;
    if (krv::proto::decode(r, rec)) {
        // A record that decodes encodes to no more than it came from (texts may lose their padding).
        std::uint8_t out[2048];
        // The writer is bounded by the 2048 bytes of the buffer, not by the input's size, so the
        // trap below concerns that limit alone.
        krv::wire::Writer w(out, sizeof out);
        krv::proto::encode(w, rec);
        if (w.overflow()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace krv::proto;
    // Without a first byte there is no type to choose. An input of exactly one byte goes on, and
    // its decoder gets an empty span.
    if (size < 1) return 0;
    const std::uint8_t kind = data[0];
    ++data, --size;
    // The remainder lets every byte value pick a decoder: 23 gives 0 and a LogonRequest, 45 gives
    // 22 and the Header. A new case needs the divisor raised with it, or it is never reached.
    switch (kind % 23) {
        case 0: tryDecode<LogonRequest>(data, size); break;
        case 1: tryDecode<CreateObjectRequest>(data, size); break;
        case 2: tryDecode<ObjectIdRequest>(data, size); break;
        case 3: tryDecode<OpenObjectRequest>(data, size); break;
        case 4: tryDecode<ReopenObjectRequest>(data, size); break;
        case 5: tryDecode<ObjectIoRequest>(data, size); break;
        case 6: tryDecode<SeekObjectRequest>(data, size); break;
        case 7: tryDecode<CloseObjectRequest>(data, size); break;
        case 8: tryDecode<MailObjectRequest>(data, size); break;
        case 9: tryDecode<ChangeStgGroupRequest>(data, size); break;
        case 10: tryDecode<DeleteObjectRequest>(data, size); break;
        case 11: tryDecode<StageObjectRequest>(data, size); break;
        case 12: tryDecode<SetAppTagRequest>(data, size); break;
        case 13: tryDecode<ResizeObjectRequest>(data, size); break;
        case 14: tryDecode<LogonReply>(data, size); break;
        case 15: tryDecode<CreateObjectReply>(data, size); break;
        case 16: tryDecode<OpenObjectReply>(data, size); break;
        case 17: tryDecode<HandleReply>(data, size); break;
        case 18: tryDecode<WriteObjectReply>(data, size); break;
        case 19: tryDecode<PositionReply>(data, size); break;
        case 20: tryDecode<StgGroupCountReply>(data, size); break;
        case 21: tryDecode<krv::proto::ObjectInfo>(data, size); break;
        // Only remainder 22 arrives here.
        default: tryDecode<Header>(data, size); break;
    }
    return 0;
}
