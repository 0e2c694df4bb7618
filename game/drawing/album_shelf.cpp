/*
 * Stores finished albums as folders and reads them back. KeepAlbum lets SaveAlbum make the folder,
 * adds a turns file from EncodeAlbumTurns, then removes the oldest folders past the limit.
 * KeptAlbums lists the folders that hold such a file, newest first, and LoadKeptAlbum checks the
 * file's size before DecodeAlbumTurns rebuilds the album. Failures reach the caller as an empty
 * result and a text in error.
 */
#include "drawing/album_shelf.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace pendrix {

namespace {

// Decoding refuses a file that does not begin with exactly this line, so a changed format needs a
// changed header.
constexpr std::string_view kHeader = "pendrix album 1\n";
constexpr const char* kTurnsFile = "turns.txt";
// "2026-12-24_18-05-09": the part of a folder's name that orders it.
constexpr std::size_t kStampLength = 19;

// Reads a decimal number and the one separator after it.
bool ReadNumber(std::string_view& in, char separator, std::size_t* out) {
    auto [end, ec] = std::from_chars(in.data(), in.data() + in.size(), *out);
    // Refuses a missing number, one too large for size_t, and one that ends the input or meets
    // another separator. A minus sign fails too, as the type is unsigned.
    if (ec != std::errc() || end == in.data() || end == in.data() + in.size() || *end != separator)
        return false;
    in.remove_prefix(static_cast<std::size_t>(end - in.data()) + 1);
    return true;
}

// Oldest first: by the time in the name, then "-2" before "-10" for saves within one second.
bool OlderName(const std::string& a, const std::string& b) {
    std::string_view sa(a), sb(b);
    int byStamp = sa.substr(0, kStampLength).compare(sb.substr(0, kStampLength));
    if (byStamp != 0) return byStamp < 0;
    // With equal stamps the shorter name is older: a bare stamp has 19 characters, "-2" makes 21
    // and "-10" makes 22. Plain text order would put "-10" before "-2".
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

std::string EncodeAlbumTurns(const DrawingAlbum& album) {
    std::string out(kHeader);
    for (const AlbumTurn& turn : album.turns()) {
        out += turn.mine ? '1' : '0';
        // Sizes go before the bytes, so words and names may hold spaces or newlines without
        // escaping. A turn of the player's own with word "cat", artist "Bo" and a 10-byte picture
        // starts with "1 3 2 10", a newline and "catBo".
        out += ' ' + std::to_string(turn.word.size()) + ' ' + std::to_string(turn.artist.size()) +
               ' ' + std::to_string(turn.picture.size()) + '\n';
        out += turn.word;
        out += turn.artist;
        out += turn.picture;
        out += '\n';
    }
    return out;
}

std::optional<DrawingAlbum> DecodeAlbumTurns(std::string_view in, const PictureBounds& bounds,
                                             std::string* error) {
    auto refuse = [&](std::string why) -> std::optional<DrawingAlbum> {
        *error = std::move(why);
        return std::nullopt;
    };
    if (in.size() > kMaxAlbumFileBytes) return refuse("the turns file is too large");
    if (!in.starts_with(kHeader)) return refuse("not a turns file of this version");
    in.remove_prefix(kHeader.size());
    DrawingAlbum album;
    while (!in.empty()) {
        if (album.turns().size() >= DrawingAlbum::kMaxTurns) return refuse("too many turns");
        if (in.size() < 2 || (in[0] != '0' && in[0] != '1') || in[1] != ' ')
            return refuse("a turn's line is malformed");
        bool mine = in[0] == '1';
        in.remove_prefix(2);
        std::size_t word = 0, artist = 0, picture = 0;
        if (!ReadNumber(in, ' ', &word) || !ReadNumber(in, ' ', &artist) ||
            !ReadNumber(in, '\n', &picture))
            return refuse("a turn's sizes are malformed");
        // Each size is checked before the sum, so a huge number in the file does not reach the
        // arithmetic below.
        if (word > kMaxAlbumWordBytes || artist > kMaxAlbumWordBytes ||
            picture > bounds.maxTextBytes())
            return refuse("a turn's sizes are out of bounds");
        std::size_t total = word + artist + picture;
        // The extra byte is the newline that closes a turn; finding it exactly there also shows
        // that the sizes match the data.
        if (in.size() < total + 1 || in[total] != '\n') return refuse("a turn is cut short");
        album.BeginTurn(std::string(in.substr(0, word)), std::string(in.substr(word, artist)),
                        mine);
        album.AddPicture(std::string(in.substr(word + artist, picture)));
        album.EndTurn();
        in.remove_prefix(total + 1);
    }
    return album;
}

std::optional<std::filesystem::path> KeepAlbum(const DrawingAlbum& album,
                                               const PictureBounds& bounds,
                                               const std::filesystem::path& albumsDir,
                                               const std::string& stamp, std::string* error,
                                               TextPainter* text) {
    auto dir = SaveAlbum(album, bounds, albumsDir, stamp, error, text);
    if (!dir) return std::nullopt;
    std::string turns = EncodeAlbumTurns(album);
    {
        std::ofstream out(*dir / kTurnsFile, std::ios::binary | std::ios::trunc);
        out.write(turns.data(), static_cast<std::streamsize>(turns.size()));
        // Closing flushes what is still buffered, so the check below also catches a write that
        // fails only now.
        out.close();
        if (!out) {
            *error = "cannot write " + (*dir / kTurnsFile).string();
            return std::nullopt;
        }
    }
    // The list is read after the new turns file is written, so the new album counts towards the
    // limit. It is sorted newest first, so everything from index kMaxKeptAlbums on is the oldest.
    // A folder that cannot be removed does not fail the save.
    std::vector<std::filesystem::path> kept = KeptAlbums(albumsDir);
    std::error_code ec;
    for (std::size_t i = kMaxKeptAlbums; i < kept.size(); ++i)
        std::filesystem::remove_all(kept[i], ec);
    return dir;
}

std::vector<std::filesystem::path> KeptAlbums(const std::filesystem::path& albumsDir) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable albums folder sets ec and gives an empty list, not an error.
    for (std::filesystem::directory_iterator it(albumsDir, ec), end; !ec && it != end;
         it.increment(ec)) {
        // Its own error code, so that one unreadable entry is skipped without ending the walk.
        std::error_code fileEc;
        if (it->is_directory(fileEc) &&
            std::filesystem::is_regular_file(it->path() / kTurnsFile, fileEc))
            names.push_back(it->path().filename().string());
    }
    // The swapped arguments turn the oldest-first order into newest first, which the pruning in
    // KeepAlbum relies on.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return OlderName(b, a); });
    std::vector<std::filesystem::path> out;
    for (const std::string& name : names)
        out.push_back(albumsDir / name);
    return out;
}

std::optional<DrawingAlbum> LoadKeptAlbum(const std::filesystem::path& dir,
                                          const PictureBounds& bounds, std::string* error) {
    std::filesystem::path file = dir / kTurnsFile;
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        *error = "cannot read " + file.string() + ": " + ec.message();
        return std::nullopt;
    }
    // Checked before reading, so an oversized file is never loaded into memory.
    if (size > kMaxAlbumFileBytes) {
        *error = file.string() + " is too large";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (!in.eof() && !in) {
        *error = "cannot read " + file.string();
        return std::nullopt;
    }
    auto album = DecodeAlbumTurns(text, bounds, error);
    // Puts the file's path before the decoder's reason, which does not know where the text came
    // from.
    if (!album) *error = file.string() + ": " + *error;
    return album;
}

// Turns "2026-12-24_18-05-09" into "24 Dec 2026, 18:05"; the seconds and any suffix are left out.
// A name that does not parse is returned as it is.
std::string KeptAlbumTitle(const std::filesystem::path& dir) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string name = dir.filename().string();
    std::string_view s(name);
    auto digits = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    // The length test comes first, as the fixed positions read here and by digits need all 19
    // characters.
    if (s.size() < kStampLength || s[4] != '-' || s[7] != '-' || s[10] != '_' || s[13] != '-')
        return name;
    int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    int hour = digits(11, 2), minute = digits(14, 2);
    // A field with a non-digit came back as -1 and fails here; the month's range also guards the
    // index into kMonths.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || minute < 0) return name;
    char out[48];
    std::snprintf(out, sizeof out, "%d %s %d, %02d:%02d", day, kMonths[month - 1], year, hour,
                  minute);
    return out;
}

}  // namespace pendrix
