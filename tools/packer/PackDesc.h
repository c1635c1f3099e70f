// The game description read from a folder of small text files, and its
// parser. Names that refer to other resources are resolved after every file
// was read; any fault is a PackError naming the file and line.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A resource named in a description, with where it was named.
struct PackRef {
    std::string name;  // empty: none
    std::string where; // "file:line"
    int32_t index = -1;
};

// Where a piece of code starts: its file and the line (from 1) of its first
// line there, so that a compile error names the file's line.
struct PackCodeAt {
    std::string file;
    int32_t line = 1;
};

struct PackImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4
};

struct PackScript {
    std::string name, source;
    PackCodeAt at;
};

struct PackEvent {
    int32_t kind = 0;
    int32_t sub = 0;
    PackRef collideWith;  // collision events named by object
    std::string code;
    PackCodeAt at;
};

struct PackObject {
    std::string name;
    PackRef sprite, parent, mask;
    int32_t visible = 1, solid = 0, depth = 0, persistent = 0;
    int32_t physics = 0, sensor = 0, shape = 1, group = 0, awake = 1, kinematic = 0;
    float density = 0.5f, restitution = 0.1f, linearDamping = 0.1f, angularDamping = 0.1f, friction = 0.2f;
    std::vector<float> points;  // x, y pairs
    std::vector<PackEvent> events;
};

struct PackRoomBackground {
    int32_t visible = 0, foreground = 0, x = 0, y = 0, htile = 1, vtile = 1, hspeed = 0, vspeed = 0, stretch = 0;
    PackRef image;
};

struct PackRoomView {
    int32_t visible = 0, x = 0, y = 0, w = 640, h = 480, portX = 0, portY = 0, portW = 640, portH = 480;
    int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
    PackRef follow;
};

struct PackInstance {
    PackRef object;
    int32_t x = 0, y = 0, id = 0;
    float xscale = 1, yscale = 1, rotation = 0;
    uint32_t colour = 0xFFFFFF, alpha = 255;
    std::string code;
    PackCodeAt at;
};

struct PackTile {
    PackRef background;
    int32_t x = 0, y = 0, left = 0, top = 0, w = 0, h = 0, depth = 1000000, id = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFF, alpha = 255;
};

struct PackRoom {
    std::string name, caption, code;
    PackCodeAt codeAt;  // the creation code's
    int32_t width = 640, height = 480, speed = 30, persistent = 0, showColour = 1, viewsEnabled = 0;
    uint32_t colour = 0xC0C0C0;
    int32_t physics = 0;
    float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
    PackRoomBackground backgrounds[8];
    PackRoomView views[8];
    std::vector<PackInstance> instances;
    std::vector<PackTile> tiles;
};

struct PackSprite {
    std::string name;
    int32_t originX = 0, originY = 0, bboxMode = 0, precise = 0, transparent = 1, smooth = 0, preload = 1;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    std::vector<PackImage> frames;
};

struct PackBackground {
    std::string name;
    int32_t transparent = 0, smooth = 0, preload = 1;
    PackImage image;
    bool hasImage = false;
};

struct PackPath {
    std::string name;
    int32_t kind = 0, closed = 1, precision = 4;
    std::vector<float> points;  // x, y, speed triples
};

struct PackMoment {
    int32_t step = 0;
    std::string code;
    PackCodeAt at;
};

struct PackTimeLine {
    std::string name;
    std::vector<PackMoment> moments;  // ascending steps
};

struct PackGlyph {
    int32_t code = 0, x = 0, y = 0, w = 0, h = 0, advance = 0, offset = 0;
};

struct PackFont {
    std::string name, face;
    int32_t size = 12, bold = 0, italic = 0, first = 32, last = 127, charset = 0, antialias = 1;
    float xscale = 1, yscale = 1;
    PackImage image;
    std::vector<PackGlyph> glyphs;  // ascending codes
};

// A sound: its file's bytes go into the audio data unless the file only
// sits beside the game.
struct PackSound {
    std::string name, fileName, extension;  // file name with its extension; extension with its dot
    int32_t kind = 0, effects = 0, preload = 1;
    float volume = 1, pan = 0;
    bool embedded = false;
    std::vector<uint8_t> data;
    std::string kindWhere;  // "file:line" of the kind, for checks against the options
    std::string fileWhere;  // "file:line" of the file or external line
    std::string path;       // where the file is read from (beside the description)
};

// Shader source slots the engine compiles; the other six are only stored.
constexpr int kPackShaderTexts = 8;
constexpr int kPackShaderVertex = 4;
constexpr int kPackShaderFragment = 5;

struct PackShader {
    std::string name;
    int32_t type = 1;
    std::string texts[kPackShaderTexts];
    bool hasText[kPackShaderTexts] = {};
    std::vector<std::string> attributes;
};

constexpr int32_t kPackExtCdecl = 12, kPackExtStdcall = 11;
constexpr int32_t kPackExtString = 1, kPackExtReal = 2;

struct PackExtFunction {
    std::string name, external;
    int32_t id = 0, call = kPackExtCdecl, result = kPackExtReal;
    std::vector<int32_t> args;  // kPackExtString or kPackExtReal each
    std::string where;
};

struct PackExtFile {
    std::string name, init, final;  // empty init/final: none
    std::string initWhere, finalWhere;
    int32_t kind = 1;  // 1 native library, 2 script, 3 action library, 4 other
    std::vector<PackExtFunction> functions;
};

struct PackExtension {
    std::string name, folder;
    std::vector<PackExtFile> files;
};

constexpr int kPackOptionWords = 35;

struct PackGame {
    // Game_State.header.
    uint8_t debuggerOff = 1;
    int32_t version = 13;
    std::string name = "game", fileName = "game", config = "Default", caption;
    int32_t gameId = 0, width = 640, height = 480, steamAppId = 0;
    uint32_t flags = 0;
    uint64_t features = ~uint64_t(0);
    int32_t lastInstanceId = 100000, lastTileId = 10000000;
    std::vector<PackRef> roomOrder;  // empty: every room in number order
    // Options and constants.
    int32_t options[kPackOptionWords] = {};
    std::vector<std::pair<std::string, std::string>> constants;

    std::vector<PackScript> scripts;
    std::vector<PackObject> objects;
    std::vector<PackRoom> rooms;
    std::vector<PackSprite> sprites;
    std::vector<PackBackground> backgrounds;
    std::vector<PackPath> paths;
    std::vector<PackTimeLine> timelines;
    std::vector<PackFont> fonts;
    std::vector<PackSound> sounds;
    std::vector<PackShader> shaders;
    std::vector<PackExtension> extensions;  // function ids run on across packages

    // What the pack should say without stopping ("file:line: ..." each): what
    // it skipped, what it changed.
    std::vector<std::string> warnings;

    PackGame();
};

// Reads a description folder. Throws PackError ("file:line: message").
PackGame Pack_ReadDescription(const std::string& dir);

// Every piece of the game's code that has text, with where it was written:
// scripts, time-line moments, object events, room and instance creation code.
void Pack_EachCode(const PackGame& game, const std::function<void(const std::string& source, const PackCodeAt& at)>& visit);
