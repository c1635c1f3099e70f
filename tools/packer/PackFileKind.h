// What a file is by its first bytes, for the packer's messages about a file
// that is not what its name or its description says ("an Ogg file", "text").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class PackFileKind { Empty, Wav, Ogg, Mp3, Flac, Aiff, Midi, Riff, Png, Jpeg, Gif, Text, Unknown };

PackFileKind Pack_FileKind(const std::vector<uint8_t>& bytes);
// "an Ogg file", "a PNG image", "text", "empty", ...
const char* Pack_FileKindName(PackFileKind kind);
