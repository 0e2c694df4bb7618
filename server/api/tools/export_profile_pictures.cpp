// Writes the game's profile pictures as PNG byte arrays into one C++ source file for
// pendrix-api: export_profile_pictures OUT.cpp
#include <cstdio>
#include <fstream>
#include <vector>

#include "profile/profile_images.h"

namespace {

// For index 2 and the bytes 137 and 80 this writes an array kPicture2 holding 137,80, with a
// trailing comma, which C++ allows. Bytes are cast to int because a stream would print them as
// characters.
void WriteArray(std::ofstream& out, int index, const std::vector<uint8_t>& png) {
    out << "const std::uint8_t kPicture" << index << "[] = {";
    for (std::size_t i = 0; i < png.size(); ++i) {
        if (i % 20 == 0) out << "\n";
        out << static_cast<int>(png[i]) << ",";
    }
    out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: export_profile_pictures OUT.cpp\n");
        return 2;
    }
    std::vector<std::shared_ptr<pendrix::Sprite>> pictures = pendrix::MakeProfileImages();
    // The default picture becomes number 0, which moves the others up by one: the first of
    // MakeProfileImages is number 1.
    pictures.insert(pictures.begin(), pendrix::DefaultProfileImage());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Made by export_profile_pictures from the game's profile pictures.\n"
           "#include \"profile_pngs.h\"\n\nnamespace pendrix::api {\nnamespace {\n";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        WriteArray(out, static_cast<int>(i), pendrix::EncodePNG(*pictures[i]->texture));
    }
    // The table follows the order of the arrays, so a picture's number is its index.
    out << "const std::span<const std::uint8_t> kPictures[] = {";
    for (std::size_t i = 0; i < pictures.size(); ++i)
        out << "kPicture" << i << ",";
    out << "};\n}  // namespace\n\n"
           "std::span<const std::uint8_t> ProfilePicturePng(int number) {\n"
           "    if (number < 0 || number >= static_cast<int>(std::size(kPictures))) return {};\n"
           "    return kPictures[number];\n}\n\n}  // namespace pendrix::api\n";
    // Closing flushes the last bytes, so the check after it also sees a late write error, as well
    // as a file that never opened.
    out.close();
    if (!out) {
        std::fprintf(stderr, "export_profile_pictures: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
