// Every request and reply record against bytes made apart from our encoder (with python3's struct
// module, little-endian, text fields NUL-padded to their width): the record we build encodes to
// the golden bytes, and the golden bytes decode to a record that encodes to them again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "storage/common/protocol.h"

namespace {

using namespace krv;
using Bytes = std::vector<std::uint8_t>;

// One row holds the bytes that a single record must have on the wire. The length is stated apart
// from the hex text so that a digit pair lost or doubled while editing the text shows up in
// golden().
struct Golden {
    const char* name;
    // Length of the record in bytes, half the number of hex digits: HandleReply has 4 digits and a
    // size of 2.
    std::size_t size;
    const char* hex;
};

// Made with python3 struct.pack('<...'); see the values in records() below.
const Golden kGolden[] = {
    {"LogonRequest", 81,
     "616c69636500000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000"
    },
    {"LogonReply", 85,
     "78563412616c696365000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000000000000000000000000000000000000000000000"
    },
    {"CreateObjectRequest", 21,
     "0201010073656372657400000000000000d4c3b2a1"
    },
    {"ObjectIdRequest", 64,
     "4f4d4252454c2f4b52562f30303030303032410000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000"
    },
    {"OpenObjectRequest", 83,
     "4f4d4252454c2f4b52562f30303030303032410000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000070773132000000000000000000020304030201"
    },
    {"ReopenObjectRequest", 9,
     "ee0b01777704030201"
    },
    {"ObjectIoRequest", 12,
     "0700409c04030201ffffffff"
    },
    {"SeekObjectRequest", 11,
     "0700fbffffff0104030201"
    },
    {"CloseObjectRequest", 8,
     "0700010004030201"
    },
    {"MailObjectRequest", 84,
     "4f4d4252454c2f4b52562f30303030303032410000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000707731320000000000000000000204030201feff"
    },
    {"ChangeStgGroupRequest", 79,
     "4f4d4252454c2f4b52562f30303030303032410000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000020070773132000000000000000000"
    },
    {"DeleteObjectRequest", 77,
     "4f4d4252454c2f4b52562f30303030303032410000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000"
    },
    {"StageObjectRequest", 134,
     "4f4d4252454c2f4b52562f30303030303032410000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000007077313200000000000000000001040302016669727374000041434d45000001"
     "02030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324252627"
    },
    {"SetAppTagRequest", 73,
     "4f4d4252454c2f4b52562f30303030303032410000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000494e564f4943453100"
    },
    {"ResizeObjectRequest", 8,
     "0700030004030201"
    },
    {"CreateObjectReplyWithHandle", 66,
     "4f4d4252454c2f4b52562f30303030303032410000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000900"
    },
    {"CreateObjectReplyNoHandle", 64,
     "4f4d4252454c2f4b52562f30303030303032410000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000"
    },
    {"OpenObjectReply", 6,
     "0900e8030000"
    },
    {"HandleReply", 2,
     "bc0a"
    },
    {"WriteObjectReply", 6,
     "024070110100"
    },
    {"PositionReply", 4,
     "40e20100"
    },
    {"StgGroupCountReply", 2,
     "0300"
    },
    {"ObjectInfo", 24,
     "0100e8030000ee1e00003412452356346745000000000200"
    },
    {"RequestHeader", 4,
     "04005300"
    },
    {"ReplyHeader", 4,
     "4bf00000"
    },
};

// Takes the digits two at a time, so "bc0a" gives 0xBC, 0x0A. An empty text gives no bytes, a lone
// last digit is ignored, and std::stoi throws when a pair does not start with a hex digit.
Bytes fromHex(const std::string& h) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

// Looks a row up by name and returns its bytes. Both checks here are non-fatal: a wrong size or an
// unknown name fails the test, but the caller carries on, with an empty vector when the name is
// unknown. Every name in records() therefore needs a row in kGolden with the same spelling.
Bytes golden(const std::string& name) {
    for (const auto& g : kGolden)
        if (name == g.name) {
            Bytes b = fromHex(g.hex);
            EXPECT_EQ(b.size(), g.size) << name;
            return b;
        }
    ADD_FAILURE() << "no golden bytes for " << name;
    return {};
}

// 19 characters, so in a 64-byte id field 45 zero bytes follow it.
constexpr const char* kId = "OMBREL/KRV/0000002A";
// Four different bytes, so a wrong byte order cannot pass: on the wire this is 04 03 02 01.
constexpr std::uint32_t kClient = 0x01020304;

// Encodes one record into a local buffer and returns just the bytes written. The buffer must hold
// the largest record built here, the 434-byte stage request with a 300-character text. An overflow
// is reported as a failure, but the bytes written so far are still returned.
template <typename Rec>
Bytes encodeOf(const Rec& r) {
    std::uint8_t buf[2048];
    wire::Writer w(buf, sizeof buf);
    proto::encode(w, r);
    EXPECT_FALSE(w.overflow());
    return Bytes(buf, buf + w.size());
}

// One record kind: the record built from the values of the golden row, and a decoder that
// answers the re-encoded bytes.
struct Case {
    // Key of the row in kGolden, and the label of the trace when a check fails.
    const char* name;
    std::function<Bytes()> build;
    // Takes the input bytes, then the bytes of the decoded record encoded again, then the reader's
    // final state. The state is set on failure as well, while the second argument stays untouched
    // unless decoding succeeds.
    std::function<bool(const Bytes&, Bytes&, wire::ReadState&)> decodeEncode;
};

// Erases the record type so that cases of different types fit in one vector. The reader lives only
// inside the call, so its state is copied out before returning; the tests of short and overlong
// records depend on it to tell needMore from malformed.
template <typename Rec>
std::function<bool(const Bytes&, Bytes&, wire::ReadState&)> via() {
    return [](const Bytes& in, Bytes& out, wire::ReadState& state) {
        Rec r;
        wire::Reader rd(in.data(), in.size());
        bool ok = proto::decode(rd, r);
        state = rd.state();
        if (ok) out = encodeOf(r);
        return ok;
    };
}

// Cuts at width - 1 characters and always terminates. It does not clear what follows the
// terminator, though the golden bytes expect zeros up to the full width. The width is passed as a
// number that must match the field, for instance 81 for a user name.
void setText(char* field, std::size_t width, const char* s) { std::snprintf(field, width, "%s", s); }

// Builds the table afresh on each call. The values here and the hex in kGolden describe the same
// records, so a change to one needs the same change in the other. Where a record is made with
// braces, the values follow the order in which its members are declared.
std::vector<Case> records() {
    std::vector<Case> c;
    c.push_back({"LogonRequest", [] { proto::LogonRequest r; setText(r.userName, 81, "alice"); return encodeOf(r); },
                 via<proto::LogonRequest>()});
    c.push_back({"LogonReply", [] { proto::LogonReply r; r.clientId = 0x12345678; setText(r.userName, 81, "alice"); return encodeOf(r); },
                 via<proto::LogonReply>()});
    c.push_back({"CreateObjectRequest", [] {
                     proto::CreateObjectRequest r;
                     // Every number differs from its byte-swapped form: 0x0102 travels as 02 01
                     // and 0xA1B2C3D4 as d4 c3 b2 a1. The flag takes two bytes as well, which
                     // makes the size 2 + 2 + 13 + 4 = 21.
                     r.createArg = 0x0102, r.openFlag = 1, r.clientId = 0xA1B2C3D4;
                     setText(r.password, 13, "secret");
                     return encodeOf(r);
                 }, via<proto::CreateObjectRequest>()});
    c.push_back({"ObjectIdRequest", [] { proto::ObjectIdRequest r; setText(r.objectId, 64, kId); return encodeOf(r); },
                 via<proto::ObjectIdRequest>()});
    c.push_back({"OpenObjectRequest", [] {
                     proto::OpenObjectRequest r;
                     setText(r.objectId, 64, kId), setText(r.password, 13, "pw12");
                     r.mode = 2, r.priority = 3, r.clientId = kClient;
                     return encodeOf(r);
                 }, via<proto::OpenObjectRequest>()});
    c.push_back({"ReopenObjectRequest", [] { return encodeOf(proto::ReopenObjectRequest{0x0BEE, 1, 0x7777, kClient}); },
                 via<proto::ReopenObjectRequest>()});
    // 40000 is above the signed 16-bit range and travels as 40 9c; the last field is signed, and
    // -1 becomes ff ff ff ff.
    c.push_back({"ObjectIoRequest", [] { return encodeOf(proto::ObjectIoRequest{7, 40000, kClient, -1}); },
                 via<proto::ObjectIoRequest>()});
    // The offset is negative on purpose: -5 travels in four bytes as fb ff ff ff.
    c.push_back({"SeekObjectRequest", [] { return encodeOf(proto::SeekObjectRequest{7, -5, 1, kClient}); },
                 via<proto::SeekObjectRequest>()});
    c.push_back({"CloseObjectRequest", [] { return encodeOf(proto::CloseObjectRequest{7, 1, kClient}); },
                 via<proto::CloseObjectRequest>()});
    c.push_back({"MailObjectRequest", [] {
                     proto::MailObjectRequest r;
                     setText(r.objectId, 64, kId), setText(r.password, 13, "pw12");
                     r.priority = 2, r.clientId = kClient, r.mailArg = 0xFFFE;
                     return encodeOf(r);
                 }, via<proto::MailObjectRequest>()});
    c.push_back({"ChangeStgGroupRequest", [] {
                     proto::ChangeStgGroupRequest r;
                     setText(r.objectId, 64, kId), setText(r.password, 13, "pw12");
                     // On the wire the group comes before the password (02 00, then "pw12"), so
                     // the order of these assignments is not the order of the bytes.
                     r.stgGroup = 2;
                     return encodeOf(r);
                 }, via<proto::ChangeStgGroupRequest>()});
    // Only the id is set. The 13 bytes after it come from the record's own defaults, which have to
    // encode as zeros to reach the 77 golden bytes.
    c.push_back({"DeleteObjectRequest", [] { proto::DeleteObjectRequest r; setText(r.objectId, 64, kId); return encodeOf(r); },
                 via<proto::DeleteObjectRequest>()});
    c.push_back({"StageObjectRequest", [] {
                     proto::StageObjectRequest r;
                     setText(r.objectId, 64, kId), setText(r.password, 13, "pw12");
                     r.priority = 1, r.clientId = kClient;
                     // These texts travel with their terminators instead of being padded: "first"
                     // takes 6 bytes, the unset text2 a single zero and "ACME" 5, however wide the
                     // mailDomain array is.
                     r.text1 = "first", setText(r.mailDomain, sizeof r.mailDomain, "ACME");
                     // Counting bytes make a shifted or cut block visible; the golden row ends in
                     // 26 27, the values 38 and 39.
                     for (int i = 0; i < 40; ++i) r.data[i] = static_cast<std::uint8_t>(i);
                     return encodeOf(r);
                 }, via<proto::StageObjectRequest>()});
    c.push_back({"SetAppTagRequest", [] {
                     proto::SetAppTagRequest r;
                     // Eight characters and the terminator fill the 9-byte field exactly, so a
                     // width that is off by one would lose the last digit.
                     setText(r.objectId, 64, kId), setText(r.appTag, 9, "INVOICE1");
                     return encodeOf(r);
                 }, via<proto::SetAppTagRequest>()});
    c.push_back({"ResizeObjectRequest", [] { return encodeOf(proto::ResizeObjectRequest{7, 3, kClient}); },
                 via<proto::ResizeObjectRequest>()});
    c.push_back({"CreateObjectReplyWithHandle", [] {
                     proto::CreateObjectReply r;
                     setText(r.objectId, 64, kId);
                     // The flag decides whether the two handle bytes are written at all: 66 bytes
                     // with it, 64 without, as the next case shows.
                     r.hasHandle = true, r.handle = 9;
                     return encodeOf(r);
                 }, via<proto::CreateObjectReply>()});
    c.push_back({"CreateObjectReplyNoHandle", [] { proto::CreateObjectReply r; setText(r.objectId, 64, kId); return encodeOf(r); },
                 via<proto::CreateObjectReply>()});
    c.push_back({"OpenObjectReply", [] { return encodeOf(proto::OpenObjectReply{9, 1000}); }, via<proto::OpenObjectReply>()});
    c.push_back({"HandleReply", [] { return encodeOf(proto::HandleReply{0x0ABC}); }, via<proto::HandleReply>()});
    // 16386 is 0x4002 and 70000 is 0x11170, which does not fit in 16 bits, so a second field
    // narrowed by mistake would show.
    c.push_back({"WriteObjectReply", [] { return encodeOf(proto::WriteObjectReply{16386, 70000}); }, via<proto::WriteObjectReply>()});
    c.push_back({"PositionReply", [] { return encodeOf(proto::PositionReply{123456}); }, via<proto::PositionReply>()});
    c.push_back({"StgGroupCountReply", [] { return encodeOf(proto::StgGroupCountReply{3}); }, via<proto::StgGroupCountReply>()});
    c.push_back({"ObjectInfo", [] {
                     proto::ObjectInfo r;
                     // The date packs the years since 1980, the month and the day as 15 << 9 | 7
                     // << 5 | 14 = 0x1EEE, seen in the golden row as ee 1e. The fields not set
                     // here must encode as zeros.
                     r.objectState = 1, r.value32 = 1000, r.date1 = proto::dosDate(1995, 7, 14);
                     r.date2 = 0x1234, r.date3 = 0x2345, r.date4 = 0x3456, r.date5 = 0x4567, r.value16 = 2;
                     return encodeOf(r);
                 }, via<proto::ObjectInfo>()});
    // 83 (0x53) is the size of the OpenObjectRequest row, so this is the header that goes in front
    // of that record.
    c.push_back({"RequestHeader", [] { return encodeOf(proto::Header{proto::RPC_OPEN_OBJECT, 83}); }, via<proto::Header>()});
    c.push_back({"ReplyHeader", [] { return encodeOf(proto::Header{KRV_INVALID_PASSWORD, 0}); }, via<proto::Header>()});
    return c;
}

// The first comparison ties the encoder to bytes it did not make, and the second ties the decoder
// to the encoder. Both are needed: a round trip alone would still pass if the two shared the same
// mistake.
TEST(Protocol, EveryRecordEncodesToItsGoldenBytesAndDecodesBack) {
    for (const auto& c : records()) {
        SCOPED_TRACE(c.name);
        Bytes g = golden(c.name);
        EXPECT_EQ(c.build(), g);
        Bytes again;
        wire::ReadState state{};
        // Fatal, because without a decoded record there is nothing to compare below.
        ASSERT_TRUE(c.decodeEncode(g, again, state));
        EXPECT_EQ(again, g);
    }
}

TEST(Protocol, ARecordCutShortNeedsMore) {
    for (const auto& c : records()) {
        SCOPED_TRACE(c.name);
        Bytes g = golden(c.name);
        // One byte less must be reported as incomplete, not as wrong, so that a caller can wait
        // for the rest. That also holds for the create reply with a handle, where 65 bytes are
        // neither of its two valid lengths.
        g.pop_back();
        Bytes out;
        wire::ReadState state{};
        EXPECT_FALSE(c.decodeEncode(g, out, state));
        EXPECT_EQ(state, wire::ReadState::needMore);
    }
}

TEST(Protocol, BytesPastAFixedRecordAreMalformed) {
    for (const auto& c : records()) {
        // A std::string for the searches below. A header is left out as well because further bytes
        // after it are normal: its payload starts there.
        std::string name = c.name;
        // The create reply's length tells whether a handle follows; the query reply may carry more
        // than the fields the client reads.
        if (name.rfind("CreateObjectReply", 0) == 0 || name == "ObjectInfo" || name.find("Header") != std::string::npos)
            continue;
        SCOPED_TRACE(name);
        Bytes g = golden(name);
        g.push_back(0);
        Bytes out;
        wire::ReadState state{};
        EXPECT_FALSE(c.decodeEncode(g, out, state));
        EXPECT_EQ(state, wire::ReadState::malformed);
    }
}

// Looks at the decoded members directly, where the round trip only sees them through the encoder.
TEST(Protocol, FieldsDecodeToTheValuesOfTheGoldenRow) {
    Bytes g = golden("OpenObjectRequest");
    wire::Reader rd(g.data(), g.size());
    proto::OpenObjectRequest r;
    ASSERT_TRUE(proto::decode(rd, r));
    EXPECT_STREQ(r.objectId, kId);
    EXPECT_STREQ(r.password, "pw12");
    EXPECT_EQ(r.mode, 2);
    EXPECT_EQ(r.priority, 3);
    EXPECT_EQ(r.clientId, kClient);

    Bytes s = golden("StageObjectRequest");
    wire::Reader sr(s.data(), s.size());
    proto::StageObjectRequest st;
    ASSERT_TRUE(proto::decode(sr, st));
    EXPECT_EQ(st.text1, "first");
    EXPECT_EQ(st.text2, "");
    EXPECT_STREQ(st.mailDomain, "ACME");
    // The last data byte is right only if the three texts of varying length before it were
    // consumed exactly.
    EXPECT_EQ(st.data[39], 39);
    EXPECT_EQ(s.size(), 82u + 6 + 1 + 5 + 40);  // 82 + each text and its terminator + 40

    Bytes q = golden("ObjectInfo");
    wire::Reader qr(q.data(), q.size());
    proto::ObjectInfo info;
    ASSERT_TRUE(proto::decode(qr, info));
    // Takes 0x1EEE apart: the low 5 bits are 14, the next 4 are 7, and the remaining 15 plus 1980
    // is 1995.
    EXPECT_EQ(info.date1 & 0x1F, 14);
    EXPECT_EQ((info.date1 >> 5) & 0x0F, 7);
    EXPECT_EQ((info.date1 >> 9) + 1980, 1995);
    // The last field of the record, so it also shows that the zero bytes after date1 and date5
    // were stepped over.
    EXPECT_EQ(info.value16, 2);
}

TEST(Protocol, CreateReplyTellsTheHandleByItsLength) {
    Bytes with = golden("CreateObjectReplyWithHandle");
    wire::Reader r1(with.data(), with.size());
    proto::CreateObjectReply a;
    ASSERT_TRUE(proto::decode(r1, a));
    EXPECT_TRUE(a.hasHandle);
    EXPECT_EQ(a.handle, 9);
    // 65 bytes: the id and half a handle. This must not pass for a reply without a handle.
    Bytes cut(with.begin(), with.end() - 1);
    wire::Reader r2(cut.data(), cut.size());
    proto::CreateObjectReply b;
    EXPECT_FALSE(proto::decode(r2, b));
    EXPECT_EQ(r2.state(), wire::ReadState::needMore);
}

TEST(Protocol, TextFieldWithoutTerminatorIsMalformed) {
    // The field is complete at 64 bytes, so waiting for more could not supply the missing zero;
    // hence malformed and not needMore.
    Bytes g(64, 'A');
    wire::Reader rd(g.data(), g.size());
    proto::ObjectIdRequest r;
    EXPECT_FALSE(proto::decode(rd, r));
    EXPECT_EQ(rd.state(), wire::ReadState::malformed);
}

TEST(Protocol, StageTextsTravelWholeWithTheirTerminators) {
    proto::StageObjectRequest r;
    r.text1 = std::string(300, 'x');
    r.text2 = "a b\tc";  // blanks and tabs are text like any other
    std::snprintf(r.mailDomain, sizeof r.mailDomain, "ACME");
    Bytes b = encodeOf(r);
    EXPECT_EQ(b.size(), proto::stageObjectRequestSize(r));
    // Each text counts with its terminator: 300 + 1, 5 + 1 and 4 + 1, between 82 fixed bytes and
    // 40 data bytes, 434 in all.
    EXPECT_EQ(b.size(), 82u + 301 + 6 + 5 + 40);
    wire::Reader rd(b.data(), b.size());
    proto::StageObjectRequest back;
    ASSERT_TRUE(proto::decode(rd, back));
    EXPECT_EQ(back.text1, r.text1);
    EXPECT_EQ(back.text2, r.text2);
    EXPECT_STREQ(back.mailDomain, "ACME");
    // A text that never ends is a record cut short.
    Bytes cut(b.begin(), b.begin() + 82 + 100);
    // The cut leaves the fixed part and 100 of the 300 x characters, with no zero among them.
    wire::Reader cr(cut.data(), cut.size());
    EXPECT_FALSE(proto::decode(cr, back));
}

TEST(Protocol, PieceSizesByTransport) {
    EXPECT_EQ(proto::pieceSize(TRANSPORT_SPX), 534);
    EXPECT_EQ(proto::pieceSize(TRANSPORT_NAMED_PIPE), 4080);
    // 16386 is also the largest frame the file-pipe test sends: a 4-byte header and 16382 bytes of
    // payload.
    EXPECT_EQ(proto::pieceSize(TRANSPORT_TCPIP), 16386);
    EXPECT_EQ(proto::pieceSize(TRANSPORT_FILE_PIPE), 16386);
}

}  // namespace
