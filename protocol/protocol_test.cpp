/*
 * Tests the frame codec, the payload and property encodings, and the message size bound. Samples
 * builds valid frames that two tests share: one decodes them and encodes them again, the other
 * cuts or lengthens them. Invalid frames come either from Encode, which does not enforce the field
 * limits, or from Raw, which lays out bytes by hand. Decoded frames are views, so each test keeps
 * the encoded bytes alive for as long as it reads the frame.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/frames.h"

namespace pendrix::protocol {
namespace {

std::vector<uint8_t> SamplePayload() {
    return EncodePayload({Value(int32_t(-7)), Value(2.5f), Value(true), Value(std::string("ü")),
                          Value(std::vector<std::string>{"cat", "dog"})});
}

// The order matters: tests below expect "Lang" at index 1, both after decoding and after splitting
// the table.
std::vector<uint8_t> SampleProps() {
    return EncodeProperties({{"roomImg", Value(int32_t(3))},
                             {"Lang", Value(std::string("EN"))},
                             {"Score", Value(int32_t(1000))},
                             {"Time", Value(int32_t(60))}});
}

// One valid frame of several shapes, with the direction it travels in.
struct Sample {
    // Printed when a check fails, to tell which sample it was.
    const char* name;
    Direction from;
    std::vector<uint8_t> bytes;
};

// Encode copies everything into the sample's own vector, so no sample depends on the views it was
// built from. The round-trip test picks the joined frame by its index, 4; insert new samples after
// it or adjust that index.
std::vector<Sample> Samples() {
    static const auto payload = SamplePayload();
    static const auto props = SampleProps();
    std::vector<Sample> out;
    out.push_back({"hello", Direction::ToRelay, Encode(Hello{1, "pendrix", "1.0", "Ann"})});
    out.push_back(
        {"create", Direction::ToRelay,
         Encode(CreateRoom{
             "Ann1234", 5, true, true, 0, props, {"roomImg", "Lang", "Score", "Time"}, {}})});
    out.push_back(
        {"rpc", Direction::ToRelay, Encode(Rpc{1001, 2, "RPCCheckIfWordCorrect", payload})});
    out.push_back({"instantiate", Direction::ToRelay,
                   Encode(Instantiate{1001, "NetworkPlayer", 1, 2, 3, 0, payload})});
    out.push_back({"joined", Direction::ToClient,
                   Encode(JoinedRoom{"Ann1234",
                                     true,
                                     1,
                                     1,
                                     5,
                                     true,
                                     true,
                                     0,
                                     "RoomOptions",
                                     1001,
                                     999,
                                     props,
                                     {"Lang"},
                                     {PlayerInfo{1, "Ann", "0123456789ab", false},
                                      PlayerInfo{2, "Bob", "0123456789cd", true}}})});
    // The second entry has no property bytes at all, so a table of length zero has to be accepted.
    out.push_back({"room list", Direction::ToClient,
                   Encode(RoomList{true,
                                   {RoomEntry{"a", 1, 5, true, true, false, props},
                                    RoomEntry{"b", 5, 5, true, true, true, {}}}})});
    out.push_back({"stream", Direction::ToClient, Encode(StreamData{3, 4001, payload})});
    // Default-constructed, so whatever fields it has are zero or empty and must still pass their
    // range checks.
    out.push_back({"empty", Direction::ToRelay, Encode(JoinRandom{})});
    static const uint8_t opus[] = {0x78, 0x01, 0xFE, 0x00};
    out.push_back({"voice", Direction::ToClient, Encode(VoiceData{4, 65535, Bytes(opus)})});
    // The signature needs exactly kVoiceMacChars characters to pass. The temporary string lives
    // until Encode has copied it.
    out.push_back({"voice join", Direction::ToRelay,
                   Encode(VoiceJoin{2, "room", 9, 3, 1234, std::string(kVoiceMacChars, 'a')})});
    return out;
}

// The encoding, checked against the size an encoder allocates for it up front, and against
// the same frame written into a buffer of exactly that size (as the relay encodes), and into
// one a byte too short, which must stay within it.
std::vector<uint8_t> Reencode(const AnyFrame& frame) {
    std::vector<uint8_t> out;
    std::visit(
        [&](const auto& f) {
            // A monostate has nothing to encode. The result then stays empty, which matches no
            // sample, so the caller's comparison fails.
            if constexpr (!std::is_same_v<std::decay_t<decltype(f)>, std::monostate>) {
                out = Encode(f);
                size_t n = EncodedSize(f);
                EXPECT_EQ(n, out.size()) << f.kName;
                // One byte more than the frame needs: the guard at index n must still be 0xEE
                // after writing.
                std::vector<uint8_t> fixed(n + 1, 0xEE);
                Writer w(fixed.data(), n);
                EncodeInto(w, f);
                EXPECT_EQ(w.size(), n) << f.kName;
                EXPECT_EQ(std::vector<uint8_t>(fixed.begin(), fixed.begin() + n), out) << f.kName;
                EXPECT_EQ(fixed[n], 0xEE) << f.kName;
                // Refilled because the first pass left the frame's last byte at n - 1, the very
                // place that the short writer must not touch.
                std::fill(fixed.begin(), fixed.end(), 0xEE);
                // With a 6-byte frame this writer may use indexes 0 to 4, and index 5 must keep
                // its 0xEE. The frame always has its kind byte, so n - 1 cannot wrap below zero.
                Writer shorter(fixed.data(), n - 1);
                EncodeInto(shorter, f);
                EXPECT_LT(shorter.size(), n) << f.kName;
                EXPECT_EQ(fixed[n - 1], 0xEE) << f.kName;
            }
        },
        frame);
    return out;
}

TEST(Frames, ValidFramesDecodeAndReencodeToTheSameBytes) {
    for (const auto& s : Samples()) {
        AnyFrame frame;
        ASSERT_EQ(Decode(s.bytes, s.from, frame), DecodeError::None) << s.name;
        EXPECT_EQ(Reencode(frame), s.bytes) << s.name;
    }
    AnyFrame frame;
    // Copied into a variable because Samples() returns a temporary, and the frame's texts are read
    // from these bytes further down.
    auto joined = Samples()[4].bytes;
    ASSERT_EQ(Decode(joined, Direction::ToClient, frame), DecodeError::None);
    const auto& j = std::get<JoinedRoom>(frame);
    EXPECT_EQ(j.scene, "RoomOptions");
    // Has to stop the test on a mismatch, since players[1] is read next.
    ASSERT_EQ(j.players.size(), 2u);
    EXPECT_EQ(j.players[1].nickname, "Bob");
    EXPECT_TRUE(j.players[1].inactive);
    auto props = DecodeProperties(j.properties);
    ASSERT_TRUE(props);
    EXPECT_EQ(std::get<std::string>((*props)[1].second), "EN");
}

// Fields have a fixed width or carry their length or count, so no proper prefix of a frame is
// itself a complete frame. The cut at 0 gives Empty and later ones Malformed, which is why the
// check only asks for some error.
TEST(Frames, EveryTruncationAndAnyTrailingByteIsRejected) {
    for (const auto& s : Samples()) {
        for (size_t n = 0; n < s.bytes.size(); ++n) {
            AnyFrame frame;
            EXPECT_NE(Decode(Bytes(s.bytes.data(), n), s.from, frame), DecodeError::None)
                << s.name << " cut at " << n;
            // A cut may come after several good fields; none of them may stay behind in the
            // variant.
            EXPECT_TRUE(std::holds_alternative<std::monostate>(frame));
        }
        auto longer = s.bytes;
        longer.push_back(0);
        AnyFrame frame;
        EXPECT_EQ(Decode(longer, s.from, frame), DecodeError::TrailingBytes) << s.name;
    }
}

// Adds no length of its own: the head has to hold the kind and the text's length, low byte first.
// For example {kind, 20, 0} announces 20 bytes of text.
std::vector<uint8_t> Raw(std::initializer_list<uint8_t> head, std::string_view text = {}) {
    std::vector<uint8_t> out(head);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

TEST(Frames, OutOfRangeAndMalformedFieldsAreRejected) {
    // One byte over the limit, 65 in all, so that an off-by-one in the check would show.
    std::string longName(kMaxNameBytes + 1, 'x');
    auto payload = SamplePayload();
    struct Case {
        const char* what;
        Direction from;
        std::vector<uint8_t> bytes;
        DecodeError expected;
    };
    // Encode builds the cases that are well formed but out of range; Raw builds those it would not
    // write, such as a length of 65,535 with no text behind it. The long-run texts place the
    // critical byte at index 16, 17 or 45, so a check that takes ASCII in blocks is tested beyond
    // its first block. Each bad text there has a good partner of equal length (20 or 50 bytes), so
    // only the bytes themselves can decide the outcome.
    std::vector<Case> cases = {
        {"unknown kind", Direction::ToRelay, Raw({200}), DecodeError::UnknownKind},
        {"relay frame from a client", Direction::ToRelay, Encode(RpcCall{1, 1001, "m", payload}),
         DecodeError::WrongDirection},
        {"client frame from the relay", Direction::ToClient, Encode(JoinLobby{}),
         DecodeError::WrongDirection},
        {"name too long", Direction::ToRelay, Encode(JoinRoom{longName}), DecodeError::Malformed},
        {"empty room name", Direction::ToRelay, Encode(JoinRoom{""}), DecodeError::Malformed},
        {"call target 3", Direction::ToRelay, Encode(Rpc{1001, 3, "m", payload}),
         DecodeError::Malformed},
        {"view 0", Direction::ToRelay, Encode(StreamWrite{0, payload}), DecodeError::Malformed},
        {"player ttl above the bound", Direction::ToRelay,
         Encode(CreateRoom{"r", 5, true, true, kMaxPlayerTtlMs + 1, {}, {}, {}}),
         DecodeError::Malformed},
        {"bool of 2", Direction::ToRelay, Raw({uint8_t(Kind::LeaveRoom), 2}),
         DecodeError::Malformed},
        {"invalid UTF-8", Direction::ToRelay, Raw({uint8_t(Kind::JoinRoom), 2, 0}, "\xC3\x28"),
         DecodeError::Malformed},
        {"overlong UTF-8", Direction::ToRelay, Raw({uint8_t(Kind::JoinRoom), 2, 0}, "\xC0\xAF"),
         DecodeError::Malformed},
        {"bad byte after a long ASCII run", Direction::ToRelay,
         Raw({uint8_t(Kind::JoinRoom), 20, 0}, "abcdefghijklmnopq\xFFrs"), DecodeError::Malformed},
        {"good text after a long ASCII run", Direction::ToRelay,
         Raw({uint8_t(Kind::JoinRoom), 20, 0}, "abcdefghijklmnop\xC3\xBCrs"), DecodeError::None},
        {"bad byte deep in a long ASCII run", Direction::ToRelay,
         Raw({uint8_t(Kind::JoinRoom), 50, 0}, std::string(45, 'a') + "\xFF" + "rstu"),
         DecodeError::Malformed},
        {"good text deep in a long ASCII run", Direction::ToRelay,
         Raw({uint8_t(Kind::JoinRoom), 50, 0}, std::string(45, 'a') + "\xC3\xBC" + "rst"),
         DecodeError::None},
        {"length past the end", Direction::ToRelay, Raw({uint8_t(Kind::JoinRoom), 0xFF, 0xFF}),
         DecodeError::Malformed},
        {"voice frame above the bound", Direction::ToRelay,
         Encode(VoiceSend{1, Bytes(std::vector<uint8_t>(kMaxVoiceFrameBytes + 1).data(),
                                   kMaxVoiceFrameBytes + 1)}),
         DecodeError::Malformed},
        {"short pass signature", Direction::ToRelay, Encode(VoiceRenew{"r", 0, 1, 0, "abc"}),
         DecodeError::Malformed},
    };
    for (const auto& c : cases) {
        AnyFrame frame;
        // Compares the exact error, so a frame refused for another reason than the intended one
        // also fails the test.
        EXPECT_EQ(Decode(c.bytes, c.from, frame), c.expected) << c.what;
    }
}

TEST(Values, PayloadsRoundTripAndBadOnesAreRejected) {
    // The empty string and the empty array cover zero lengths. 0.25 has an exact binary form, and
    // the values are compared for equality below.
    Values values{Value(int32_t(-1)), Value(0.25f), Value(false), Value(std::string("")),
                  Value(std::vector<std::string>{})};
    auto bytes = EncodePayload(values);
    auto back = DecodePayload(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, values);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The first byte is the number of values; each value is a tag followed by its data. So {1, 3,
    // 7} is one bool holding 7, {2, 3, 1} promises two values but has one, and {1, 4, 10, 0, 0, 0,
    // 'a'} is a string of length 10 with a single byte present.
    std::vector<Case> bad = {
        {"empty", {}},
        {"unknown tag", {1, 9, 0, 0, 0, 0}},
        {"count above the bound", Raw({uint8_t(kMaxValuesPerPayload + 1)})},
        {"count larger than the values", {2, 3, 1}},
        {"bool of 7", {1, 3, 7}},
        {"string past the end", {1, 4, 10, 0, 0, 0, 'a'}},
        {"bytes after the values", {1, 3, 1, 0}},
    };
    for (const auto& c : bad) {
        // Both functions are checked because frame decoding only validates a payload, while its
        // values are read by DecodePayload; the two must refuse the same input.
        EXPECT_FALSE(ValidatePayload(c.bytes)) << c.what;
        EXPECT_FALSE(DecodePayload(c.bytes)) << c.what;
    }
}

TEST(Values, PropertyTablesNeedUniqueKeysAndStayInBounds) {
    // EncodeProperties writes the repeated key without complaint; refusing it is up to validation.
    auto dup = EncodeProperties({{"a", Value(int32_t(1))}, {"a", Value(int32_t(2))}});
    EXPECT_FALSE(ValidateProperties(dup));
    Properties many;
    // The <= is deliberate: it makes 17 entries, one above the limit of 16.
    for (size_t i = 0; i <= kMaxProperties; ++i)
        many.push_back({"k" + std::to_string(i), true});
    EXPECT_FALSE(ValidateProperties(EncodeProperties(many)));
    // The text alone fills the 256 bytes allowed for an encoded value, so its tag and length push
    // it over.
    auto big = EncodeProperties({{"a", Value(std::string(kMaxPropertyValueBytes, 'x'))}});
    EXPECT_FALSE(ValidateProperties(big));

    auto table = SampleProps();
    // Splitting keeps the table's order, and joining a chosen entry must give a table that decodes
    // by itself.
    auto entries = SplitProperties(table);
    ASSERT_EQ(entries.size(), 4u);
    auto lang = JoinProperties({entries[1]});
    auto decoded = DecodeProperties(lang);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ((*decoded)[0].first, "Lang");
}

// The figure comes about as follows: 750 rows of 5,337 bytes are 4,002,750; deflate growth makes
// 4,003,990; 489 chunks and the fixed PNG parts make 4,009,903; LZF control bytes make 4,135,213;
// Base64 makes 5,513,620. A changed canvas size or stage formula shows up here.
TEST(Limits, TheMessageBoundHoldsTheLargestPictureText) {
    // The figure written next to kMaxMessageBytes.
    EXPECT_EQ(kMaxPictureTextBytes, 5'513'620u);
    EXPECT_GE(kMaxMessageBytes, kMaxPictureTextBytes + 256);
}

}  // namespace
}  // namespace pendrix::protocol
