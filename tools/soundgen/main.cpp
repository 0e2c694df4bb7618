// pendrix-soundgen OUTDIR: synthesises every sound of the game into OUTDIR as WAVE files (16-bit
// mono, 44100 Hz). Run by the build; the output is the same on every run (fixed noise seeds).
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/soundgen/synth.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pendrix-soundgen OUTDIR\n";
        return 2;
    }
    std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    for (const auto& [name, make] : pendrix::soundgen::Catalogue()) {
        pendrix::AudioClip clip;
        clip.name = name;
        clip.samples = pendrix::soundgen::ToPcm(make(), pendrix::soundgen::LoudnessFor(name));
        std::vector<uint8_t> bytes = pendrix::EncodeWav(clip);
        std::filesystem::path file = out / (name + ".wav");
        std::filesystem::path temp = file;
        temp += ".tmp";
        std::ofstream(temp, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::filesystem::rename(temp, file);
    }
    return 0;
}
