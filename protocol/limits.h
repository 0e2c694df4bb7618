// Every bound of the relay protocol in one table. Both sides use these: the client refuses to
// send what the relay would refuse, and the relay's decoder rejects anything past them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pendrix::protocol {

inline constexpr uint32_t kProtocolVersion = 1;

// Text fields of the protocol.
inline constexpr size_t kMaxNameBytes = 64;     // room, nickname, template, method, scene
inline constexpr size_t kMaxUserIdBytes = 64;   // user ids the relay hands out
inline constexpr size_t kMaxAppIdBytes = 64;    // application id in the hello
inline constexpr size_t kMaxVersionBytes = 32;  // game version in the hello
inline constexpr size_t kMaxRegionBytes = 32;   // region name the relay reports
inline constexpr size_t kMaxReasonBytes = 120;  // close and failure messages

// Rooms.
inline constexpr int kMaxPlayersPerRoom = 5;        // whatever a create request asks for
inline constexpr uint32_t kMaxPlayerTtlMs = 60000;  // inactive players kept at most this long
inline constexpr size_t kMaxProperties = 16;        // custom properties per room
inline constexpr size_t kMaxPropertyKeyBytes = 32;
inline constexpr size_t kMaxPropertyValueBytes = 256;    // one encoded value
inline constexpr size_t kMaxPropertiesBytes = 2048;      // the whole encoded table
inline constexpr size_t kMaxLobbyPropertiesBytes = 512;  // the lobby-listed part of it
inline constexpr size_t kMaxListedRooms = 1000;          // entries in one room-list frame

// Networked objects. Views 1..999 belong to scenes (controlled by the master client); every
// actor gets its own block of ids from the relay: actor * kViewIdsPerActor + 1 .. + 999.
inline constexpr uint32_t kViewIdsPerActor = 1000;
inline constexpr uint32_t kMaxSceneViewId = kViewIdsPerActor - 1;
inline constexpr int32_t kMaxActorNumber = 2'000'000;  // keeps every view id inside int32
inline constexpr size_t kMaxObjectsPerActor = 16;      // live instantiated objects
inline constexpr size_t kMaxObjectsPerRoom = 64;

// Voice: one Opus frame of 20 ms stays far below this even at the codec's highest rate for
// speech; a pass's signature is HMAC-SHA256 in hex.
inline constexpr size_t kMaxVoiceFrameBytes = 400;
inline constexpr size_t kVoiceMacChars = 64;

// Services beside the relay: the shared secret they present, and how far ahead a bot
// announcement may reach (the filler waits at most an hour).
inline constexpr size_t kMinServiceSecretBytes = 16;
inline constexpr size_t kMaxServiceSecretBytes = 256;
inline constexpr uint16_t kMaxBotsAnnouncedSeconds = 3600;
// Relay nodes of one cluster: the address a join is sent on to, and the seat a random join
// holds there until the joiner arrives.
inline constexpr size_t kMaxNodeAddressBytes = 200;
inline constexpr size_t kMaxReservationBytes = 32;
inline constexpr uint32_t kMaxTicketSeconds = 120;  // how far ahead a join ticket may expire
// Taking a place back after leaving a room: the token's length, how long after the leave it is
// good, and how many places and removed players a room remembers.
inline constexpr size_t kRejoinTokenChars = 32;
inline constexpr double kRejoinSeconds = 180;
inline constexpr size_t kMaxDepartedPerRoom = 16;
inline constexpr size_t kMaxRemovedPerRoom = 32;

// Payload values (remote call arguments, stream values).
inline constexpr size_t kMaxValuesPerPayload = 32;
inline constexpr size_t kMaxStringArrayItems = 256;

// The largest message is a remote call carrying the picture text of the whole canvas. The
// canvas is at most the reference screen (1334 x 750 pixels, RGBA). Worst case of each stage:
// PNG rows are 1 filter byte + 4 bytes per pixel; deflate of incompressible data grows by at
// most n/4096 + n/16384 + 19 (zlib's own bound, wrapper included); IDAT chunks of 8 KiB add 12
// bytes each, signature and IHDR/IEND 45; LZF adds one control byte per 32 literal bytes;
// Base64 makes 4 out of 3. For 1334 x 750 that is 5,513,620 bytes of picture text.
inline constexpr size_t kCanvasMaxWidth = 1334;
inline constexpr size_t kCanvasMaxHeight = 750;
constexpr size_t WorstPngBytes(size_t w, size_t h) {
    size_t raw = h * (1 + 4 * w);
    size_t deflated = raw + (raw >> 12) + (raw >> 14) + (raw >> 25) + 19;
    return deflated + 12 * ((deflated + 8191) / 8192) + 45;
}
constexpr size_t WorstLzfBytes(size_t n) {
    return n + (n + 31) / 32;
}
constexpr size_t Base64Bytes(size_t n) {
    return 4 * ((n + 2) / 3);
}
inline constexpr size_t kMaxPictureTextBytes =
    Base64Bytes(WorstLzfBytes(WorstPngBytes(kCanvasMaxWidth, kCanvasMaxHeight)));
// Room for the call's header (kind, sender, view, method name, value tags and lengths).
inline constexpr size_t kMaxMessageBytes = 5632 * 1024;  // 5.5 MiB
static_assert(kMaxMessageBytes >= kMaxPictureTextBytes + 256);

}  // namespace pendrix::protocol
