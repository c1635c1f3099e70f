// Image files for the loading tests: a private game folder and save area, PNG
// files made with the engine's writer, JPEG bytes from libjpeg, and a
// finished download handed to a process callback.
#pragma once

#include "base/Http.h"
#include "base/Paths.h"
#include "graphics/Image_PNG.h"
#include "support/JpegEncode.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace imagefiles {

// width x height 0xAARRGGBB words, row after row.
struct Pixels {
    int32_t w, h;
    std::vector<uint32_t> argb;
    Pixels(int32_t w, int32_t h, uint32_t fill = 0xFF000000u) : w(w), h(h), argb(size_t(w) * size_t(h), fill) {}
    uint32_t& At(int32_t x, int32_t y) { return argb[size_t(y) * size_t(w) + size_t(x)]; }
};

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> JpegBytes(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> samples(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < samples.size(); i += 3) {
        samples[i] = r;
        samples[i + 1] = g;
        samples[i + 2] = b;
    }
    return EncodeJpeg(w, h, 3, JCS_RGB, samples);
}

// A fresh game folder and save area for each test.
class Folders : public EngineFixture {
protected:
    std::filesystem::path root, game, save;

    void Configure(QuillmereSettings& settings) override {
        static int serial = 0;
        root = std::filesystem::temp_directory_path() /
               ("qm_images_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
        game = root / "game";
        save = root / "save";
        std::filesystem::create_directories(game);
        std::filesystem::create_directories(save);
        settings.gameDirectory = game.string();
        settings.saveDirectory = save.string();
    }
    void TearDown() override {
        std::filesystem::remove_all(root);
        EngineFixture::TearDown();
    }

    // PNG bytes through the engine's writer (which writes into the save area).
    std::vector<uint8_t> PngBytes(const Pixels& px) {
        std::vector<uint8_t> rgba(px.argb.size() * 4);
        for (size_t i = 0; i < px.argb.size(); ++i) {
            const uint32_t p = px.argb[i];
            rgba[i * 4] = uint8_t(p >> 16);
            rgba[i * 4 + 1] = uint8_t(p >> 8);
            rgba[i * 4 + 2] = uint8_t(p);
            rgba[i * 4 + 3] = uint8_t(p >> 24);
        }
        EXPECT_TRUE(write_png_file("__fixture.png", rgba.data(), px.w, px.h));
        std::vector<uint8_t> bytes = ReadAll(save / "__fixture.png");
        std::filesystem::remove(save / "__fixture.png");
        return bytes;
    }
    void GameFile(const std::string& name, const std::vector<uint8_t>& bytes) { WriteAll(game / name, bytes); }
    void SaveFile(const std::string& name, const std::vector<uint8_t>& bytes) { WriteAll(save / name, bytes); }
};

// A finished download as the reaper hands it over: status, body, address.
struct Download {
    HTTP_REQ_CONTEXT* request;
    Download(const char* url, int32_t status, const std::vector<uint8_t>& body)
        : request(new HTTP_REQ_CONTEXT(url, int32_t(body.size()), nullptr, nullptr, nullptr)) {
        request->httpStatus = status;
        if (!body.empty()) memcpy(request->data, body.data(), body.size());
        request->dataLength = int32_t(body.size());
    }
    ~Download() { Http_DeleteRequest(request); }
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
};

// What the Image Loaded map maker was given.
struct MapCall {
    std::string url;
    int32_t index = -2, httpStatus = 0, status = 0, calls = 0;
};
inline MapCall g_mapCall;
inline int32_t RecordMap(const char* url, int32_t index, int32_t httpStatus, int32_t status) {
    g_mapCall.url = url ? url : "";
    g_mapCall.index = index;
    g_mapCall.httpStatus = httpStatus;
    g_mapCall.status = status;
    ++g_mapCall.calls;
    return 77;
}

}  // namespace imagefiles
