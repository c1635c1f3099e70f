// The game-file packer: containers and chunk layouts of a packed fixture,
// the dump, the parser's errors and the compile errors of the code.
#include "Pack.h"
#include "PackCompile.h"
#include "PackImage.h"

#include "host/audio/HostAudio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <png.h>

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so callers can name a file in a folder that does not exist
// yet. Binary mode and a std::string keep the bytes as given, embedded NULs included, which the
// sound images need. An existing file is truncated and replaced; several tests rely on that to
// change one description and pack again.
void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A w x h image, opaque red where fill says so, else fully transparent.
PackImage MakeImage(int32_t w, int32_t h, bool (*fill)(int32_t x, int32_t y)) {
    // The colour of a filled pixel records where it came from: red is 200 + x and green is y, so
    // pixel (7, 3) becomes 207, 3, 7, 255. A test can find that pixel on a packed texture page and
    // know it came from the right place. Red stays unique up to x = 55, after which uint8_t wraps.
    PackImage im;
    im.width = w;
    im.height = h;
    // resize zero-fills the new bytes, so a pixel the callback declines keeps alpha 0 without
    // being written.
    im.rgba.resize(size_t(w * h * 4));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (fill(x, y)) {
                uint8_t* p = &im.rgba[size_t((y * w + x) * 4)];
                p[0] = uint8_t(200 + x), p[1] = uint8_t(y), p[2] = 7, p[3] = 255;
            }
    return im;
}

// Encodes with the packer's own PNG writer, while DecodePage reads the packed pages through libpng
// directly. The sprite test therefore compares pixels that went out through one route and came
// back through another.
void WritePng(const fs::path& p, const PackImage& im) {
    std::vector<uint8_t> png = Pack_EncodePng(im);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// Owns a fresh directory for the length of a scope and removes the whole tree on destruction,
// including packed files and folders the test added. Tests that loop over cases construct one per
// iteration, so no file of one case can be picked up by the next.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/qmpackXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// Appends the low bytes of v, lowest first, which is the order RIFF fields use: Put(s, 8000, 4)
// appends 40 1F 00 00 in hex. Bits above the requested width are dropped, which is how negative
// 24-bit samples are cut down. At most 4 bytes may be asked for, as shifting a 32-bit value by 32
// is undefined.
void Put(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(char(v >> (8 * i)));
}

// A WAV file image: the fmt chunk's fields as given (tag 0xFFFE writes the
// extensible layout with sub-format sub), then the data.
std::string MakeWav(uint32_t tag, uint32_t channels, uint32_t bits, const std::string& data, uint32_t sub = 1) {
    // Bytes in one frame, with each sample rounded up to whole bytes: 6 channels of 16 bits give
    // 12, and the 4-bit case gives 1 and not 0.
    const uint32_t block = channels * ((bits + 7) / 8), rate = 8000;
    const uint32_t fmt = tag == 0xFFFE ? 40 : 16;
    std::string w = "RIFF";
    // The RIFF size counts what follows it: 4 for WAVE, the fmt header and body, the data header
    // and the data. For kWav that is 4 + 8 + 16 + 8 + 5 = 41, so the file is 49 bytes, the size
    // the dump test expects for the first audio entry.
    Put(w, 4 + 8 + fmt + 8 + uint32_t(data.size()), 4);
    w += "WAVEfmt ";
    Put(w, fmt, 4);
    Put(w, tag, 2), Put(w, channels, 2), Put(w, rate, 4), Put(w, rate * block, 4), Put(w, block, 2), Put(w, bits, 2);
    if (tag == 0xFFFE) {
        // The extension announces 22 more bytes, then gives the valid bits, a zero channel mask
        // and the sub-format, whose first two bytes are sub. With the 14 bytes below that makes 2
        // + 4 + 2 + 14 = 22, and 16 + 2 + 22 fills the 40-byte fmt chunk declared above.
        Put(w, 22, 2), Put(w, bits, 2), Put(w, 0, 4), Put(w, sub, 2);
        // The explicit length is needed because the literal starts with a NUL; built from the
        // pointer alone, the string would be empty and the fmt chunk 14 bytes short.
        w += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    }
    w += "data";
    Put(w, uint32_t(data.size()), 4);
    return w + data;
}

// Stream buffer iterators copy raw bytes, whitespace and NULs included, where formatted reading
// would skip or stop. A file that cannot be opened gives an empty string and no error, so a wrong
// fixture path first shows up in the comparisons that use the contents.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sound file images the engine's decoders read. The WAV (8-bit mono, five
// samples) has an odd length so the next audio entry needs padding; the Ogg
// is the shortest of the sound fixtures.
const std::string kWav = MakeWav(1, 1, 8, "\x80\x90\xa0\x90\x80");
// Read once during static initialisation from the directory the build passes in QM_SOUND_FIXTURES.
// Tests compare against its size and bytes and not against literals, so the fixture can be
// replaced by another playable Ogg without editing the expected sizes.
const std::string kOgg = ReadFile(fs::path(QM_SOUND_FIXTURES) / "loop.ogg");

// The fixture game: two of most resources so that numbering and names
// between resources are exercised.
void WriteFixture(const fs::path& d) {
    // room_order lists the rooms in the reverse of name order, so the expected indexes 1, 0 prove
    // that the names are resolved and not just counted. new_audio = 1 is required by the sounds
    // below: without it a sound of kind 100 is refused. The version is left out, which makes this
    // fixture exercise the default of 13.
    WriteText(d / "game.txt",
              "# fixture\n"
              "name = fixture\n"
              "caption = Fixture Game\n"
              "game_id = 4242\n"
              "width = 320\n"
              "height = 240\n"
              "flags = 0x1002\n"
              "room_order = rm_second rm_first\n"
              "freeze = 1\n"
              "option 32 = 1\n"
              "new_audio = 1\n"
              "constant VersionMajor = 3\n"
              "constant Greeting = \"hi\"\n");
    // Resources are numbered in name order, so scr_add is 0 and scr_hello is 1. scr_add also
    // serves as the final function of an extension below, so renaming it affects the extension
    // test too.
    WriteText(d / "scripts/scr_add.qsl", "return argument0 + argument1;\n");
    WriteText(d / "scripts/scr_hello.qsl", "show_debug_message(\"hello\");\n");
    // obj_base sorts before obj_player and gets index 0. The player's parent and collision target
    // are therefore both expected as 0, while the room's view follows object 1.
    WriteText(d / "objects/obj_base.txt", "visible = 0\n[event create]\nhp = 3;\n");
    // The events are deliberately out of order by kind (step, collision, create), so the tests can
    // tell a table sorted into kinds from one written in file order. The collision event names an
    // object, which the packer has to turn into an index.
    WriteText(d / "objects/obj_player.txt",
              "sprite = spr_ball\n"
              "parent = obj_base\n"
              "depth = -5\n"
              "solid = 1\n"
              "[event step 1]\n"
              "x += 1;\n"
              "[event collision obj_base]\n"
              "game_end();\n"
              "[event create]\n"
              "event_inherited();\n");
    // Sets one background, one view and one tile, and leaves everything else to defaults, so both
    // given and unset slots can be checked. Only the first instance has a code block: the second
    // shows what is stored when there is none. The spaces inside the braces matter, since the room
    // test expects them back unchanged.
    WriteText(d / "rooms/rm_first.txt",
              "width = 400\nheight = 300\nspeed = 60\ncolour = 0x102030\n"
              "background 0 image=bg_sky visible=1\n"
              "view 0 visible=1 follow=obj_player w=200\n"
              "views = 1\n"
              "instance obj_player 16 32 alpha=128 {\n"
              "  speed = 2;\n"
              "}\n"
              "instance obj_base 0 0\n"
              "tile bg_sky 8 8 w=4 h=4 depth=10\n"
              "creation {\n"
              "global.level = 1;\n"
              "}\n");
    // The second room has no creation code and one instance, which covers the empty code reference
    // and instance ids that run on from room to room.
    WriteText(d / "rooms/rm_second.txt", "instance obj_base 1 2\n");
    // Frame 0 is filled in columns 2 to 5 and rows 1 to 5, frame 1 only in column 7 but over all
    // rows. Neither frame alone gives the sprite's box: left 2 and bottom 5 can come from frame 0,
    // while right 7 and top 0 need frame 1.
    WritePng(d / "sprites/ball0.png", MakeImage(8, 6, [](int32_t x, int32_t y) { return x >= 2 && x < 6 && y >= 1; }));
    WritePng(d / "sprites/ball1.png", MakeImage(8, 6, [](int32_t x, int32_t) { return x == 7; }));
    WriteText(d / "sprites/spr_ball.txt",
              "origin = 4 3\nprecise = 1\nframe = ball0.png\nframe = ball1.png\n");
    WritePng(d / "backgrounds/sky.png", MakeImage(16, 16, [](int32_t, int32_t) { return true; }));
    WriteText(d / "backgrounds/bg_sky.txt", "image = sky.png\n");
    // The first point gives no speed and the second gives 50, so one path shows both the default
    // of 100 and an explicit value.
    WriteText(d / "paths/pth_square.txt", "kind = 1\nclosed = 0\npoint 0 0\npoint 100 0 50\n");
    // The moments are written with the later step first, so a packer that kept file order would
    // fail the time line test.
    WriteText(d / "timelines/tl_intro.txt", "[moment 20]\nb = 2;\n[moment 5]\na = 1;\n");
    WritePng(d / "fonts/font.png", MakeImage(12, 10, [](int32_t, int32_t) { return true; }));
    // Glyph 66 comes before glyph 65 and starts at x = 6 in the image. After sorting, the second
    // glyph must still carry x = 6, which shows that a record moves as a whole.
    WriteText(d / "fonts/fnt_main.txt",
              "face = Sans\nsize = 10\nimage = font.png\nglyph 66 6 0 6 10 7 0\nglyph 65 0 0 6 10 7 0\n");
    WriteText(d / "sounds/jump.wav", kWav);
    WriteText(d / "sounds/music.ogg", kOgg);
    // The WAV is called jump.wav but the resource snd_jump, so the stored file name can be seen to
    // follow the resource and not the source file. Volume, pan and effects all differ from their
    // defaults.
    WriteText(d / "sounds/snd_jump.txt", "kind = 101\nfile = jump.wav\nvolume = 0.5\npan = -0.25\neffects = 0x5\n");
    WriteText(d / "sounds/snd_music.txt", "kind = 103\nfile = music.ogg\npreload = 0\n");
    // No snd_stream.ogg is written anywhere in the fixture, and packing still has to succeed: an
    // external sound is recorded by name and needs no data here.
    WriteText(d / "sounds/snd_stream.txt", "kind = 100\nexternal = snd_stream.ogg\n");
    // The vertex source contains a line starting with # and the fragment source a line in square
    // brackets. Elsewhere in these descriptions the first would be a comment and the second a
    // section header, so both must be kept as source text.
    WriteText(d / "shaders/sh_tint.txt",
              "type = 2\n"
              "attributes = in_Position in_Colour\n"
              "[vertex]\n"
              "#define SCALE 2\n"
              "float4 main(float4 p : POSITION) : POSITION { return p * SCALE; }\n"
              "[fragment]\n"
              "[unroll]\n"
              "float4 main() : COLOR { return 1; }\n"
              "[text 0]\n"
              "attribute vec4 in_Position;\n");
    // This package states as little as possible, leaving folder, calling convention, result type
    // and external name to their defaults. The next one spells them out for net_send, and the
    // extension test compares the two.
    WriteText(d / "extensions/ext_audio.txt", "[file fx.dll]\nfunction fx_play args=real\n");
    WriteText(d / "extensions/ext_net.txt",
              "folder = NetExt\n"
              "[file net.dll]\n"
              "kind = native\n"
              "init = net_init\n"
              "final = scr_add\n"
              "function net_init\n"
              "function net_send args=real,string result=string external=NetSend call=stdcall\n"
              "[file readme.txt]\n"
              "kind = other\n");
}

// Little-endian reads of a packed file, failing the test when out of range.
struct File {
    // The whole packed file, starting at the FORM header. Offsets stored in the format are
    // absolute, so they index this vector directly with no base added.
    std::vector<uint8_t> d;

    // A read past the end records a failure and returns 0, so the test goes on and reports more
    // instead of crashing. The offset is 64-bit so that at + 4 cannot wrap when a caller adds to a
    // 32-bit value near its limit, provided the caller widened it first.
    uint32_t U32(uint64_t at) const {
        EXPECT_LE(at + 4, d.size()) << "read outside the file at " << at;
        if (at + 4 > d.size()) return 0;
        return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
    }
    int32_t I32(uint64_t at) const { return int32_t(U32(at)); }
    // Unlike U32 this uses at(), so a read outside the file throws std::out_of_range and ends the
    // test there. The cast brings back the sign: bytes FF FF read as -1.
    int16_t I16(uint64_t at) const { return int16_t(d.at(at) | d.at(at + 1) << 8); }
    // Copies the bit pattern through memcpy, which is the defined way to reinterpret an integer as
    // a float; a value cast would convert the number instead.
    float F32(uint64_t at) const {
        uint32_t v = U32(at);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    // Chunks in file order: tag -> body offset.
    std::vector<std::pair<std::string, uint32_t>> Chunks() const {
        std::vector<std::pair<std::string, uint32_t>> out;
        // Starts after the 8-byte FORM header and steps over each 8-byte chunk header plus its
        // body. Every step advances by at least 8 and the offset is 64-bit, so a damaged length
        // ends the walk early but cannot make it loop.
        for (uint64_t at = 8; at + 8 <= d.size(); at += 8 + U32(at + 4))
            out.emplace_back(std::string(reinterpret_cast<const char*>(&d[at]), 4), uint32_t(at + 8));
        return out;
    }
    // Answers the offset just past the chunk's tag and length, so the length is the word at body -
    // 4; several tests use that to compute the chunk's end. A missing chunk records a failure and
    // gives 0, after which reads continue from the start of the file.
    uint32_t Body(const std::string& tag) const {
        for (auto& [t, b] : Chunks())
            if (t == tag) return b;
        ADD_FAILURE() << "no chunk " << tag;
        return 0;
    }
    // List chunks open with a count followed by one absolute offset per element, hence the 4 to
    // skip the count: element 1 is read at body + 8. The index is not compared with the count, so
    // callers stay below it themselves.
    uint32_t Entry(const std::string& tag, uint32_t i) const { return U32(Body(tag) + 4 + 4 * i); }
    // A string reference points at the characters; their length sits in the 4 bytes before and a
    // NUL after them. References below 4 are turned away first because ref - 4 would wrap. The sum
    // is widened to 64 bits so a huge length cannot wrap past the bounds check. Damage gives a
    // marker text, which then fails the caller's comparison and shows in its output.
    std::string Str(uint32_t ref) const {
        if (ref < 4 || ref >= d.size()) return "<bad ref>";
        uint32_t len = U32(ref - 4);
        if (uint64_t(ref) + len >= d.size() || d[ref + len] != 0) return "<bad entry>";
        return std::string(reinterpret_cast<const char*>(&d[ref]), len);
    }
    // Takes the offset of a field that holds a reference, where Str takes the reference itself.
    // Mixing them up reads the characters as a pointer.
    std::string StrAt(uint32_t at) const { return Str(U32(at)); }
};

// Writes and packs the fixture afresh for each test, so a test may add files or pack again without
// affecting the others. The ASSERT in SetUp matters: if packing fails, the test body is skipped
// and the packer's message is reported instead of many failed reads. The options are left at their
// defaults, which give the source-text form.
class PackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFixture(dir.path);
        out = (dir.path / "game.win").string();
        std::string error;
        ASSERT_TRUE(Pack_Directory(dir.path.string(), out, &error)) << error;
        std::ifstream in(out, std::ios::binary);
        f.d.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    TempDir dir;
    std::string out;
    File f;
};

TEST_F(PackerTest, ContainerAndChunkOrder) {
    ASSERT_GE(f.d.size(), 16u);
    EXPECT_EQ(0, std::memcmp(f.d.data(), "FORM", 4));
    // The size word leaves out the 8 bytes of the FORM tag and the word itself.
    EXPECT_EQ(f.U32(4), f.d.size() - 8);
    // Chunks back to back up to exactly the end of the file.
    uint64_t at = 8;
    while (at + 8 <= f.d.size()) at += 8 + f.U32(at + 4);
    // Equality catches both kinds of wrong length: a last chunk that claims too much overshoots
    // the size, and stray bytes after it leave the walk short.
    EXPECT_EQ(at, f.d.size());

    std::map<std::string, size_t> pos;
    auto chunks = f.Chunks();
    // emplace reports false when the tag is already in the map, so this also proves that no chunk
    // occurs twice.
    for (size_t i = 0; i < chunks.size(); ++i) EXPECT_TRUE(pos.emplace(chunks[i].first, i).second) << chunks[i].first;
    EXPECT_EQ(pos["GEN8"], 0u);
    // Presence is checked before the order comparisons, because operator[] on the map gives an
    // absent tag the index 0 and would make those comparisons meaningless.
    for (const char* t : {"OPTN", "EXTN", "SOND", "AUDO", "SPRT", "BGND", "PATH", "SCPT", "SHDR", "FONT", "TMLN",
                          "OBJT", "ROOM", "TPAG", "TXTR", "STRG"})
        EXPECT_TRUE(pos.count(t)) << t;
    EXPECT_LT(pos["TPAG"], pos["TXTR"]);
    EXPECT_LT(pos["GEN8"], pos["OPTN"]);
    // The new-audio option word picks the sound readers.
    EXPECT_LT(pos["OPTN"], pos["SOND"]);
    EXPECT_LT(pos["OPTN"], pos["AUDO"]);
    // Source-text form: nothing a loader would take for compiled code.
    for (const char* t : {"CODE", "VARI", "FUNC"}) EXPECT_FALSE(pos.count(t)) << t;
}

TEST_F(PackerTest, EveryStringReferenceNamesAnEntry) {
    // Each STRG entry: inside the chunk, length word then characters then NUL.
    uint32_t body = f.Body("STRG");
    // The length word just before the body gives the chunk's end, the limit that each entry
    // including its NUL must respect.
    uint32_t end = body + f.U32(body - 4);
    std::set<uint32_t> chars;
    for (uint32_t i = 0, n = f.U32(body); i < n; ++i) {
        uint32_t e = f.Entry("STRG", i);
        ASSERT_GE(e, body);
        // The bounds are asserted before the terminator is read, since the next line indexes the
        // vector without a check. The sum is the length word, the characters and the NUL, widened
        // so that a damaged length cannot wrap.
        ASSERT_LE(uint64_t(e) + 4 + f.U32(e) + 1, end);
        EXPECT_EQ(f.d[e + 4 + f.U32(e)], 0);
        // The set holds the position of the characters and not of the entry, because that is what
        // references in the file store.
        chars.insert(e + 4);
    }
    // The string fields of the resources all point at such characters.
    std::vector<uint32_t> refs = {f.U32(f.Body("GEN8") + 4), f.U32(f.Body("GEN8") + 40), f.U32(f.Body("GEN8") + 100)};
    // In these chunks the first word of each record is the resource's name, so one loop covers
    // them. EXTN is handled apart below, as its records open with the folder and need more than
    // one reference checked.
    for (const char* t : {"SPRT", "BGND", "PATH", "SCPT", "FONT", "TMLN", "OBJT", "ROOM", "SOND", "SHDR"})
        for (uint32_t i = 0, n = f.U32(f.Body(t)); i < n; ++i) {
            uint32_t e = f.Entry(t, i);
            ASSERT_LT(e, f.d.size()) << t;
            refs.push_back(f.U32(e));
        }
    // In source-text form the second word of a script is a reference to its text. In a compiled
    // game the same field is a code index, so this line holds only for the default options.
    refs.push_back(f.U32(f.Entry("SCPT", 0) + 4));
    for (uint32_t s = 0; s < 3; ++s)
        for (uint32_t at : {4u * 2, 4u * 3}) refs.push_back(f.U32(f.Entry("SOND", s) + at));
    uint32_t sh = f.Entry("SHDR", 0);
    // The shader's name, its text in slot 0, the vertex and fragment sources and the two attribute
    // names. The text slots the fixture leaves out hold 0, which is no string entry, so they must
    // not be added here.
    for (uint32_t at : {0u, 8u, 24u, 28u, 44u, 48u}) refs.push_back(f.U32(sh + at));
    // Follows offsets down three levels: the package's first file comes after the file count at 8,
    // and that file's second function comes after the function count at 16 and the first offset at
    // 20.
    uint32_t net = f.Entry("EXTN", 1), netFile = f.U32(net + 12), send = f.U32(netFile + 24);
    for (uint32_t r : {f.U32(net), f.U32(net + 4), f.U32(netFile), f.U32(netFile + 4), f.U32(netFile + 8),
                       f.U32(send), f.U32(send + 16)})
        refs.push_back(r);
    // Membership is exact, so a reference into the middle of a string fails even though it would
    // still lead to readable text.
    for (uint32_t r : refs) EXPECT_TRUE(chars.count(r)) << "string reference " << r;
    EXPECT_EQ(f.StrAt(f.Entry("SCPT", 1)), "scr_hello");
    EXPECT_EQ(f.StrAt(f.Entry("SCPT", 0) + 4), "return argument0 + argument1;\n");
}

// Checks fixed offsets in the header and the options. The values in the fixture were chosen to
// differ from one another, so a field written in a neighbour's place shows up as a wrong number.
TEST_F(PackerTest, HeaderAndOptions) {
    uint32_t h = f.Body("GEN8");
    EXPECT_EQ(f.d[h], 1) << "fixtures switch the debug server off";
    EXPECT_EQ(f.d[h + 1], 13);
    EXPECT_EQ(f.StrAt(h + 40), "fixture");
    EXPECT_EQ(f.I32(h + 20), 4242);
    EXPECT_EQ(f.I32(h + 60), 320);
    EXPECT_EQ(f.I32(h + 64), 240);
    EXPECT_EQ(f.U32(h + 68), 0x1002u);
    EXPECT_EQ(f.StrAt(h + 100), "Fixture Game");
    // Room order by name; version 13 keeps it at 124.
    EXPECT_EQ(f.U32(h + 124), 2u);
    // Index 1 comes first because room_order names rm_second first, while the rooms themselves are
    // numbered by name.
    EXPECT_EQ(f.I32(h + 128), 1);
    EXPECT_EQ(f.I32(h + 132), 0);
    // Four instances in all: ids run from above the default counter.
    EXPECT_EQ(f.I32(h + 12), 100003);

    // Options are 4-byte words, so option n lies at 4 * n from the body. The constants begin at
    // 140 with a count, followed by a name and a value reference for each: the first pair is at
    // 144 and 148, the second at 152 and 156. Both values are kept as source text, so 3 is the
    // string "3" and the greeting retains its quotes.
    uint32_t o = f.Body("OPTN");
    EXPECT_EQ(f.I32(o + 22 * 4), 1);  // freeze
    EXPECT_EQ(f.I32(o + 32 * 4), 1);
    EXPECT_EQ(f.I32(o + 4 * 4), 1);   // engine default kept: cursor shown
    EXPECT_EQ(f.I32(o + 8 * 4), 0xFFFFFF);
    EXPECT_EQ(f.U32(o + 140), 2u);
    EXPECT_EQ(f.StrAt(o + 144), "VersionMajor");
    EXPECT_EQ(f.StrAt(o + 148), "3");
    EXPECT_EQ(f.StrAt(o + 156), "\"hi\"");
}

// Follows an object's event table to the code of (kind, sub).
std::string EventCode(const File& f, uint32_t obj, int32_t kind, int32_t sub, uint32_t eventsAt) {
    // The table has one list per event kind, 12 in all, whether or not the object uses them.
    // eventsAt is passed in by the caller because its position depends on the header version.
    EXPECT_EQ(f.U32(obj + eventsAt), 12u);
    uint32_t list = f.U32(obj + eventsAt + 4 + 4 * uint32_t(kind));
    for (uint32_t i = 0, n = f.U32(list); i < n; ++i) {
        uint32_t e = f.U32(list + 4 + 4 * i);
        if (f.I32(e) != sub) continue;
        uint32_t action = f.U32(e + 8);
        EXPECT_EQ(f.I32(action + 32), -1) << "no compiled code index";
        return f.StrAt(action + 60);
    }
    return "<none>";
}

TEST_F(PackerTest, ObjectsAndEvents) {
    // Indexes follow name order, so the base is 0 and the player 1. The parent and sprite fields
    // below hold such indexes, with -1 for none.
    uint32_t base = f.Entry("OBJT", 0), player = f.Entry("OBJT", 1);
    EXPECT_EQ(f.StrAt(player), "obj_player");
    EXPECT_EQ(f.I32(player + 4), 0);    // spr_ball
    EXPECT_EQ(f.I32(player + 12), 1);   // solid
    EXPECT_EQ(f.I32(player + 16), -5);  // depth
    EXPECT_EQ(f.I32(player + 24), 0);   // parent obj_base
    EXPECT_EQ(f.I32(player + 28), -1);  // no mask
    EXPECT_EQ(f.I32(base + 8), 0);      // invisible
    EXPECT_EQ(f.I32(base + 4), -1);
    // Version 13: physics block with friction, no points, events at 80.
    EXPECT_FLOAT_EQ(f.F32(player + 68), 0.2f);
    EXPECT_EQ(EventCode(f, player, 3, 1, 80), "x += 1;\n");
    // A collision event is filed under the index of the other object, so obj_base gives sub-number
    // 0.
    EXPECT_EQ(EventCode(f, player, 4, 0, 80), "game_end();\n");
    EXPECT_EQ(EventCode(f, player, 0, 0, 80), "event_inherited();\n");
    EXPECT_EQ(EventCode(f, base, 0, 0, 80), "hp = 3;\n");
    // The step event belongs to the player alone; the base must not have picked up anything from
    // its child.
    EXPECT_EQ(EventCode(f, base, 3, 0, 80), "<none>");
}

TEST_F(PackerTest, RoomsInstancesViewsAndTiles) {
    // Entry 0 is rm_first although room_order puts rm_second first. The play order is kept only in
    // the header, and the room records stay in name order.
    uint32_t r = f.Entry("ROOM", 0);
    EXPECT_EQ(f.StrAt(r), "rm_first");
    EXPECT_EQ(f.I32(r + 8), 400);
    EXPECT_EQ(f.I32(r + 16), 60);
    EXPECT_EQ(f.U32(r + 24), 0x102030u);
    EXPECT_EQ(f.StrAt(r + 32), "global.level = 1;\n");
    EXPECT_EQ(f.I32(r + 36), 1);
    uint32_t bgs = f.U32(r + 40), views = f.U32(r + 44), inst = f.U32(r + 48), tiles = f.U32(r + 52);
    // All eight slots are written even though the fixture sets one. These are assertions because
    // the offsets that follow are read from the lists, and a wrong count would make them
    // meaningless.
    ASSERT_EQ(f.U32(bgs), 8u);
    ASSERT_EQ(f.U32(views), 8u);
    uint32_t bg0 = f.U32(bgs + 4), bg1 = f.U32(bgs + 8);
    EXPECT_EQ(f.I32(bg0), 1);
    EXPECT_EQ(f.I32(bg0 + 8), 0);  // bg_sky
    // An unset background slot stores -1 as its image; 0 would mean bg_sky.
    EXPECT_EQ(f.I32(bg1 + 8), -1);
    uint32_t v0 = f.U32(views + 4);
    EXPECT_EQ(f.I32(v0 + 12), 200);
    EXPECT_EQ(f.I32(v0 + 52), 1);  // follows obj_player
    ASSERT_EQ(f.U32(inst), 2u);
    uint32_t i0 = f.U32(inst + 4), i1 = f.U32(inst + 8);
    EXPECT_EQ(f.I32(i0), 16);
    EXPECT_EQ(f.I32(i0 + 4), 32);
    EXPECT_EQ(f.I32(i0 + 8), 1);
    // The first instance of the first room gets the first id above the default counter. The dump
    // test expects the same 100001.
    EXPECT_EQ(f.I32(i0 + 12), 100001);
    // The text between the braces is stored with its indentation and final newline, and without
    // the braces.
    EXPECT_EQ(f.StrAt(i0 + 16), "  speed = 2;\n");
    // Alpha fills the top byte above the default white: 128 is 0x80, which gives 0x80FFFFFF.
    EXPECT_EQ(f.U32(i0 + 28), 0x80FFFFFFu);
    EXPECT_EQ(f.U32(i1 + 16), 0u) << "no creation code";
    ASSERT_EQ(f.U32(tiles), 1u);
    uint32_t t0 = f.U32(tiles + 4);
    EXPECT_EQ(f.I32(t0 + 20), 4);
    EXPECT_EQ(f.I32(t0 + 28), 10);
    // Tiles count up in an id range of their own, far from the 100001 where instances begin.
    EXPECT_EQ(f.I32(t0 + 32), 10000001);
    // A room without creation code stores no reference.
    EXPECT_EQ(f.U32(f.Entry("ROOM", 1) + 32), 0u);
}

// Decodes texture page p of the packed file.
PackImage DecodePage(const File& f, uint32_t p) {
    // The page record's second word is the absolute offset of a complete PNG image. Its length is
    // not stored in the record fields read here, so the decoder below gets all bytes up to the end
    // of the file and stops at the image's own end marker.
    uint32_t entry = f.Entry("TXTR", p);
    uint32_t img = f.U32(entry + 4);
    png_image pi;
    // libpng's simplified interface requires the structure to be zeroed and its version set before
    // the first call.
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    PackImage out;
    // On failure the empty image is returned with width 0, which the caller has to test before
    // indexing pixels.
    if (!png_image_begin_read_from_memory(&pi, &f.d[img], f.d.size() - img)) return out;
    // The format is set between begin and finish because begin fills in the file's own format.
    // Asking for RGBA gives 4 bytes per pixel whatever the file holds, which the buffer size
    // relies on. A row stride of 0 means rows without gaps.
    pi.format = PNG_FORMAT_RGBA;
    out.width = int32_t(pi.width);
    out.height = int32_t(pi.height);
    out.rgba.resize(size_t(pi.width * pi.height * 4));
    png_image_finish_read(&pi, nullptr, out.rgba.data(), 0, nullptr);
    return out;
}

TEST_F(PackerTest, SpritesTexturePagesAndMasks) {
    uint32_t s = f.Entry("SPRT", 0);
    EXPECT_EQ(f.StrAt(s), "spr_ball");
    EXPECT_EQ(f.I32(s + 4), 8);
    EXPECT_EQ(f.I32(s + 8), 6);
    // Automatic box over both frames, stored left, right, bottom, top.
    EXPECT_EQ(f.I32(s + 12), 2);
    // The right edge comes from frame 1's single column, the left edge above from frame 0, so the
    // box has to be the union of the frames.
    EXPECT_EQ(f.I32(s + 16), 7);
    EXPECT_EQ(f.I32(s + 20), 5);
    EXPECT_EQ(f.I32(s + 24), 0);
    EXPECT_EQ(f.I32(s + 48), 4);
    EXPECT_EQ(f.I32(s + 52), 3);
    ASSERT_EQ(f.U32(s + 56), 2u);
    // Two masks of 6 rows, one byte each: frame 0 row 0 empty, row 1 = 0b00111100.
    ASSERT_EQ(f.U32(s + 68), 2u);
    // The leftmost pixel is the highest bit of the byte, so columns 2 to 5 give 00111100, or 0x3C.
    // Each mask takes 6 bytes for an 8 x 6 frame, so frame 1 starts at 72 + 6 = 78, and its column
    // 7 is the lowest bit.
    EXPECT_EQ(f.d[s + 72], 0x00);
    EXPECT_EQ(f.d[s + 73], 0x3C);
    EXPECT_EQ(f.d[s + 78], 0x01);  // frame 1: the last column

    // Frame 1's TPE finds its pixels on the decoded page.
    uint32_t tpe = f.U32(s + 64);
    // The sprite stores an absolute offset and not an index, so it is compared with each offset
    // the TPAG list announces. A record that merely looked right but was missing from that list
    // would fail.
    bool inTpag = false;
    for (uint32_t i = 0, n = f.U32(f.Body("TPAG")); i < n; ++i) inTpag |= f.Entry("TPAG", i) == tpe;
    EXPECT_TRUE(inTpag);
    EXPECT_EQ(f.I16(tpe + 4), 8);
    EXPECT_EQ(f.I16(tpe + 16), 8);
    EXPECT_EQ(f.I16(tpe + 18), 6);
    PackImage page = DecodePage(f, uint32_t(f.I16(tpe + 20)));
    // Stops here if the page could not be decoded, before its empty pixel buffer is indexed.
    ASSERT_GT(page.width, 0);
    // Adds the pixel (7, 3) of the frame to the frame's place on the page. MakeImage coloured that
    // pixel 200 + 7 = 207 in red and 3 in green, so both coordinates are verified by its colour.
    int32_t px = f.I16(tpe) + 7, py = f.I16(tpe + 2) + 3;
    const uint8_t* p = &page.rgba[size_t((py * page.width + px) * 4)];
    EXPECT_EQ(p[0], 207);
    EXPECT_EQ(p[1], 3);
    EXPECT_EQ(p[3], 255);
    // p points at a red byte, so the byte before it is the alpha of the pixel to the left. Since
    // px is at least 7, that pixel is in the same row.
    EXPECT_EQ(p[-1], 0) << "the pixel left of it is transparent";

    // The background's TPE carries its size as the full size.
    uint32_t bgTpe = f.U32(f.Entry("BGND", 0) + 16);
    // The background has no transparent border and no frames, so its full size must simply equal
    // the 16 x 16 image.
    EXPECT_EQ(f.I16(bgTpe + 16), 16);
    EXPECT_EQ(f.I16(bgTpe + 18), 16);
}

TEST_F(PackerTest, PathsTimeLinesAndFonts) {
    uint32_t p = f.Entry("PATH", 0);
    EXPECT_EQ(f.I32(p + 4), 1);
    EXPECT_EQ(f.I32(p + 8), 0);
    EXPECT_EQ(f.I32(p + 16), 2);
    // Points follow the count as triples of floats, x, y and speed, 12 bytes each. The first
    // occupies 20 to 31 with its speed at 28, and the second starts at 32 with its speed at 40.
    EXPECT_FLOAT_EQ(f.F32(p + 20 + 8), 100.0f);  // default speed
    EXPECT_FLOAT_EQ(f.F32(p + 32), 100.0f);
    EXPECT_FLOAT_EQ(f.F32(p + 40), 50.0f);

    // Moments sorted by step; each event record is {unread word, action}.
    uint32_t t = f.Entry("TMLN", 0);
    // Each moment is a pair of step and record offset, starting at 8, so the steps are at 8 and 16
    // and the first record offset is at 12.
    ASSERT_EQ(f.U32(t + 4), 2u);
    EXPECT_EQ(f.I32(t + 8), 5);
    EXPECT_EQ(f.I32(t + 16), 20);
    // Goes from the moment to its record, from the record's second word to the action, and from
    // there to the code text at 60, the same place EventCode reads it for objects.
    EXPECT_EQ(f.StrAt(f.U32(f.U32(t + 12) + 4) + 60), "a = 1;\n");

    uint32_t body = f.Body("FONT");
    uint32_t fo = f.Entry("FONT", 0);
    EXPECT_EQ(f.StrAt(fo + 4), "Sans");
    // Only the low 16 bits hold the first character here, hence the mask.
    EXPECT_EQ(f.U32(fo + 20) & 0xFFFF, 32u);
    EXPECT_EQ(f.U32(fo + 40), 2u);
    EXPECT_EQ(f.I16(f.U32(fo + 44)), 65) << "glyphs in ascending code";
    // This is glyph 66, which was listed first in the description but must come second, with its x
    // of 6 still attached.
    EXPECT_EQ(f.I16(f.U32(fo + 48) + 2), 6);
    // The character table is the body's last 512 bytes.
    uint32_t end = body + f.U32(body - 4);
    // The table maps 256 character codes to themselves in 16-bit entries, 512 bytes in all, so
    // code 65 is looked up 130 bytes in.
    EXPECT_EQ(f.I16(end - 512 + 2 * 65), 65);
    EXPECT_GT(f.U32(fo + 44), fo);
    // Together with the line above, this places the glyph records after the font's record and
    // before the character table, so the table cannot have overwritten them.
    EXPECT_LT(f.U32(fo + 48), end - 512);
}

TEST_F(PackerTest, SoundsAndTheirAudioData) {
    uint32_t jump = f.Entry("SOND", 0), music = f.Entry("SOND", 1), stream = f.Entry("SOND", 2);
    EXPECT_EQ(f.StrAt(jump), "snd_jump");
    EXPECT_EQ(f.I32(jump + 4), 101);
    EXPECT_EQ(f.StrAt(jump + 8), ".wav");
    EXPECT_EQ(f.StrAt(jump + 12), "snd_jump.wav") << "the audio engine finds it by its name";
    EXPECT_EQ(f.I32(jump + 16), 5);
    EXPECT_FLOAT_EQ(f.F32(jump + 20), 0.5f);
    EXPECT_FLOAT_EQ(f.F32(jump + 24), -0.25f);
    // Preload is 1 unless the description says otherwise; only snd_music turns it off.
    EXPECT_EQ(f.I32(jump + 28), 1);
    EXPECT_EQ(f.I32(music + 28), 0);
    EXPECT_FLOAT_EQ(f.F32(music + 20), 1.0f);
    // Data in sound order; the streamed sound keeps only its name.
    EXPECT_EQ(f.I32(jump + 32), 0);
    EXPECT_EQ(f.I32(music + 32), 1);
    // Audio indexes count only sounds that carry data, so an external sound stores -1 and does not
    // use up a number. The AUDO chunk accordingly holds two entries for three sounds.
    EXPECT_EQ(f.I32(stream + 32), -1);
    EXPECT_EQ(f.StrAt(stream + 12), "snd_stream.ogg");

    uint32_t audo = f.Body("AUDO");
    ASSERT_EQ(f.U32(audo), 2u);
    const std::string want[] = {kWav, kOgg};
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t e = f.Entry("AUDO", i);
        // Each entry must start on a 4-byte boundary. The WAV entry takes 4 + 49 = 53 bytes, so 3
        // bytes of padding are needed before the Ogg entry, and without them this fails for entry
        // 1.
        EXPECT_EQ(e % 4, 0u) << "entry " << i;
        ASSERT_EQ(f.U32(e), want[i].size());
        // The end is checked before the comparison below takes a raw pointer into the file.
        ASSERT_LE(uint64_t(e) + 4 + want[i].size(), audo + f.U32(audo - 4)) << "inside the chunk";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f.d[e + 4]), want[i].size()), want[i]);
    }
}

TEST_F(PackerTest, ShaderSourcesAndAttributes) {
    ASSERT_EQ(f.U32(f.Body("SHDR")), 1u);
    uint32_t s = f.Entry("SHDR", 0);
    EXPECT_EQ(f.StrAt(s), "sh_tint");
    EXPECT_EQ(f.I32(s + 4), 2);
    EXPECT_EQ(f.StrAt(s + 8), "attribute vec4 in_Position;\n");
    // Slots that the description does not mention hold 0 instead of a reference to an empty
    // string, so a reader can tell an absent text from an empty one.
    for (uint32_t at : {12u, 16u, 20u, 32u, 36u}) EXPECT_EQ(f.U32(s + at), 0u) << "text at " << at << " absent";
    // Source lines stay whole, even those that look like comments or sections.
    EXPECT_EQ(f.StrAt(s + 24), "#define SCALE 2\nfloat4 main(float4 p : POSITION) : POSITION { return p * SCALE; }\n");
    EXPECT_EQ(f.StrAt(s + 28), "[unroll]\nfloat4 main() : COLOR { return 1; }\n");
    // The attribute count is followed directly by one name reference each, in the order the
    // description lists them.
    ASSERT_EQ(f.U32(s + 40), 2u);
    EXPECT_EQ(f.StrAt(s + 44), "in_Position");
    EXPECT_EQ(f.StrAt(s + 48), "in_Colour");
}

TEST_F(PackerTest, ExtensionPackagesFilesAndFunctions) {
    // Extension records nest, with packages, files and functions each found through absolute
    // offsets, so the end of the chunk is kept to check that none leads outside it.
    uint32_t body = f.Body("EXTN"), end = body + f.U32(body - 4);
    ASSERT_EQ(f.U32(body), 2u);
    uint32_t audio = f.Entry("EXTN", 0), net = f.Entry("EXTN", 1);
    EXPECT_EQ(f.StrAt(audio), "ext_audio") << "the folder defaults to the package name";
    EXPECT_EQ(f.StrAt(net), "NetExt");
    EXPECT_EQ(f.StrAt(net + 4), "ext_net");
    ASSERT_EQ(f.U32(net + 8), 2u);
    uint32_t dll = f.U32(net + 12), readme = f.U32(net + 16);
    // Every record lies inside the chunk.
    for (uint32_t r : {audio, net, dll, readme}) {
        EXPECT_GE(r, body);
        EXPECT_LT(r, end);
    }
    EXPECT_EQ(f.StrAt(dll), "net.dll");
    // The final function is stored before the init function. The description lists them the other
    // way round, so a swap would be noticed. The final function here is a game script and the init
    // function one of the package's own.
    EXPECT_EQ(f.StrAt(dll + 4), "scr_add");
    EXPECT_EQ(f.StrAt(dll + 8), "net_init");
    EXPECT_EQ(f.I32(dll + 12), 1);
    ASSERT_EQ(f.U32(dll + 16), 2u);
    EXPECT_EQ(f.StrAt(readme), "readme.txt");
    EXPECT_EQ(f.U32(readme + 4), 0u) << "no final function";
    EXPECT_EQ(f.U32(readme + 8), 0u) << "no init function";
    // The fixture's two file kinds, native and other, are stored as 1 and 4. A file without
    // functions still writes a count of 0.
    EXPECT_EQ(f.I32(readme + 12), 4);
    EXPECT_EQ(f.U32(readme + 16), 0u);

    // Ids run on across packages in name order: fx_play 0, net_init 1, net_send 2.
    uint32_t play = f.U32(f.U32(audio + 12) + 20);
    EXPECT_EQ(f.StrAt(play), "fx_play");
    EXPECT_EQ(f.I32(play + 4), 0);
    EXPECT_EQ(f.I32(play + 8), 12) << "cdecl by default";
    EXPECT_EQ(f.StrAt(play + 16), "fx_play") << "external name defaults to the name";
    ASSERT_EQ(f.U32(play + 20), 1u);
    // Argument and result types share one coding: 2 for a real and 1 for a string. net_send below,
    // with a real and a string argument and a string result, must therefore give 2, 1 and 1.
    EXPECT_EQ(f.I32(play + 24), 2);
    uint32_t init = f.U32(dll + 20), send = f.U32(dll + 24);
    EXPECT_EQ(f.I32(init + 4), 1);
    EXPECT_EQ(f.U32(init + 20), 0u);
    EXPECT_EQ(f.I32(init + 12), 2) << "real result by default";
    EXPECT_EQ(f.StrAt(send), "net_send");
    EXPECT_EQ(f.I32(send + 4), 2);
    // Only asserts that the convention differs from the cdecl value checked above; the dump test
    // confirms that it reads back as stdcall.
    EXPECT_NE(f.I32(send + 8), 12) << "stdcall";
    EXPECT_EQ(f.I32(send + 12), 1);
    EXPECT_EQ(f.StrAt(send + 16), "NetSend");
    ASSERT_EQ(f.U32(send + 20), 2u);
    EXPECT_EQ(f.I32(send + 24), 2);
    EXPECT_EQ(f.I32(send + 28), 1);
    // The record is 24 bytes plus 4 for each of two arguments, and as the last function of the
    // last package it shows that the chunk's length includes the argument words.
    EXPECT_LE(uint64_t(send) + 32, end);
}

TEST_F(PackerTest, DumpShowsTheFields) {
    std::string dump = Pack_Dump(f.d.data(), f.d.size());
    // Held in a named variable because the list below stores plain pointers; a temporary string
    // would be gone before the loop read it.
    const std::string oggLine = "  [1] size " + std::to_string(kOgg.size()) + " Ogg\n";
    for (const char* line : {"chunk GEN8 at 8 length", "  version 13\n", "  name \"fixture\"\n", "  window 320 x 240\n",
                             "  flags 0x1002\n", "  room_order 1 0\n", "    VersionMajor = \"3\"\n",
                             "  [1] scr_hello \"show_debug_message(\\\"hello\\\");\\n\"\n",
                             "  [1] obj_player sprite 0 visible 1 solid 1 depth -5 parent 0 mask -1\n",
                             "    instance 100001 object 1 at 16,32\n", "  [0] spr_ball 8 x 6 frames 2\n",
                             "  [0] snd_jump kind 101 file \"snd_jump.wav\" extension \".wav\" effects 5 volume 0.5 pan "
                             "-0.25 preload 1 audio 0\n",
                             "  [2] snd_stream kind 100 file \"snd_stream.ogg\"", "  [0] size 49 WAV\n",
                             oggLine.c_str(), "  [0] sh_tint type 2 attributes 2 in_Position in_Colour\n",
                             "    fragment \"[unroll]\\nfloat4 main() : COLOR { return 1; }\\n\"\n",
                             "  [1] ext_net folder \"NetExt\" files 2\n",
                             "    file \"net.dll\" kind 1 init net_init final scr_add functions 2\n",
                             "      function net_send id 2 (real, string) -> string external NetSend stdcall\n",
                             "    file \"readme.txt\" kind 4 init (none) final (none) functions 0\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n---\n" << dump;
    // The dump prints names and code of the fixture along with its own messages, so these two
    // checks require that no fixture text contains "MISMATCH" or "bad".
    EXPECT_EQ(dump.find("MISMATCH"), std::string::npos);
    EXPECT_EQ(dump.find("bad"), std::string::npos);
}

// In a compiled game a script's code field is a code index: the dump names
// the code entry it leads to, and lists the code and its references.
TEST_F(PackerTest, DumpOfACompiledGameNamesEachScriptsCode) {
    // Tests that ask for bytecode or for checked code construct this first, while the plain
    // source-form packs run without it.
    PackCompilerEngine engine;
    PackOptions options;
    options.bytecode = true;
    // A different name from the file SetUp wrote, so both forms exist side by side in the same
    // directory.
    const std::string compiled = (dir.path / "compiled.win").string();
    std::string error;
    ASSERT_TRUE(Pack_Directory(dir.path.string(), compiled, &error, options)) << error;
    const std::string bytes = ReadFile(compiled);
    const std::string dump = Pack_Dump(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Code entries start with the scripts in their own order, which makes script 1 lead to code 1,
    // named with the prefix "Script.". The opening parenthesis ends the match before details that
    // depend on the generated code.
    for (const char* line : {"  [0] scr_add code 0 \"Script.scr_add\" (", "  [1] scr_hello code 1 \"Script.scr_hello\" (",
                             "chunk CODE at ", "  [1] \"Script.scr_hello\" ", "chunk FUNC at ",
                             "  show_debug_message occurrences 1\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n---\n" << dump;
    EXPECT_EQ(dump.find("bad"), std::string::npos) << dump;
}

TEST_F(PackerTest, DumpSurvivesDamagedFiles) {
    // Every truncation, and references bent outside the file.
    for (size_t n = 0; n < f.d.size(); n += 7) {
        std::string dump = Pack_Dump(f.d.data(), n);
        EXPECT_FALSE(dump.empty());
        if (n >= 8) {
            EXPECT_NE(dump.find("MISMATCH"), std::string::npos) << n;
        }
    }
    // Damages a copy, so that the offsets can still be looked up through f.
    std::vector<uint8_t> bent = f.d;
    uint32_t scpt = f.Body("SCPT");
    uint32_t e0 = f.Entry("SCPT", 0);
    // Four FF bytes make the name reference 4294967295, the largest 32-bit value, which would wrap
    // if the dump added to it carelessly in 32 bits. The expected message prints the same number.
    for (int i = 0; i < 4; ++i) bent[e0 + i] = 0xFF;                  // name far outside
    // The slot at scpt + 8 is the offset of entry 1, after the count and entry 0. The value 9 is
    // unaligned and points into the first chunk's header, so the dump has to cope with a record
    // made of unrelated bytes.
    for (int i = 0; i < 4; ++i) bent[scpt + 8 + i] = uint8_t(i == 0 ? 9 : 0);  // entry 1 at offset 9
    std::string dump = Pack_Dump(bent.data(), bent.size());
    EXPECT_NE(dump.find("(bad string reference 4294967295)"), std::string::npos) << dump;
    EXPECT_EQ(Pack_Dump(reinterpret_cast<const uint8_t*>("RIFF...."), 8), "not a game file: no FORM container\n");
}

TEST(PackerHeader, RoomOrderFollowsTheVersion) {
    const struct {
        int32_t version;
        uint32_t orderAt;
    } cases[] = {{8, 100}, {9, 100}, {10, 104}, {11, 112}, {12, 120}, {13, 124}};
    for (const auto& c : cases) {
        // Builds from a hand-made game with no files, so only the header version varies. Two of
        // the three rooms are ordered, as 2 then 0, which tells the order list apart from a plain
        // count of rooms.
        PackGame g;
        g.version = c.version;
        g.rooms.resize(3);
        g.roomOrder = {{"", "", 2}, {"", "", 0}};
        File f{Pack_Build(g)};
        uint32_t h = f.Body("GEN8");
        EXPECT_EQ(f.d[h + 1], c.version);
        EXPECT_EQ(f.U32(h + c.orderAt), 2u) << c.version;
        EXPECT_EQ(f.I32(h + c.orderAt + 4), 2) << c.version;
        // The order takes a count and two indexes, 12 bytes, and must be the last thing in the
        // chunk: version 13 gives 124 + 12 = 136. A field added after it, or one missing before
        // it, changes this length.
        EXPECT_EQ(f.U32(h - 4), c.orderAt + 12) << "header ends after the order";
    }
}

TEST(PackerParse, ErrorsNameFileAndLine) {
    // Each case supplies one file and a fragment the message must contain. Most fragments end
    // before the variable part, so the wording after them can change without touching the table.
    const struct {
        const char* file;
        std::string text;
        const char* expect;
    } cases[] = {
        {"game.txt", "width = 12x\n", "game.txt:1: expected a 32-bit integer, got \"12x\""},
        {"game.txt", "# c\nwidth = 99999999999\n", "game.txt:2: expected a 32-bit integer"},
        {"game.txt", "colour\n", "game.txt:1: expected \"key = value\""},
        {"game.txt", "version = 7\n", "game.txt:1: header version must be 8 to 13"},
        {"game.txt", "room_order = rm_nowhere\n", "game.txt:1: unknown room \"rm_nowhere\""},
        {"objects/o.txt", "depth = 1\nspritee = s\n", "objects/o.txt:2: unknown key \"spritee\""},
        {"objects/o.txt", "sprite = spr_none\n", "objects/o.txt:1: unknown sprite \"spr_none\""},
        {"objects/o.txt", "[event create]\n[event create]\n", "objects/o.txt:2: this event is defined twice"},
        {"objects/o.txt", "[event alarm 5000]\n", "objects/o.txt:1: event number must be 0 to 1023"},
        {"objects/o.txt", "[event sing 1]\n", "objects/o.txt:1: event kind must be 0 to 11 or one of: alarm, any, collision"},
        {"objects/o.txt", "[event collision nobody]\n", "objects/o.txt:1: unknown object \"nobody\""},
        {"objects/o.txt", "visible = 2\n", "objects/o.txt:1: expected 0 or 1"},
        {"rooms/r.txt", "instance o 1\n", "rooms/r.txt:1: expected \"instance OBJECT X Y"},
        {"rooms/r.txt", "\ninstance o 1 2 {\nx = 1;\n", "rooms/r.txt:2: code block opened here has no closing"},
        {"rooms/r.txt", "view 9 visible=1\n", "rooms/r.txt:1: slot must be 0 to 7"},
        {"rooms/r.txt", "background 0 colour=1\n", "rooms/r.txt:1: unknown setting \"colour\""},
        {"rooms/r.txt", "instance ghost 1 2\n", "rooms/r.txt:1: unknown object \"ghost\""},
        // An image is named with the line that names it.
        {"sprites/s.txt", "origin = 0 0\nframe = missing.png\n", "sprites/s.txt:2: there is no image \"missing.png\" (looked for"},
        {"backgrounds/b.txt", "image = ../art/sky.png\n", "backgrounds/b.txt:1: there is no image \"../art/sky.png\""},
        {"fonts/f.txt", "size = 1\nimage = glyphs.png\n", "fonts/f.txt:2: there is no image \"glyphs.png\""},
        {"sprites/notes.txt", "frame = notes.txt\n", "sprites/notes.txt:1: \"notes.txt\" is not a PNG image: it is text"},
        {"sprites/s.txt", "bbox = 1 2 3\n", "sprites/s.txt:1: expected \"bbox = LEFT TOP RIGHT BOTTOM\""},
        {"paths/p.txt", "point 1\n", "paths/p.txt:1: expected \"point X Y [SPEED]\""},
        {"timelines/t.txt", "a = 1;\n", "timelines/t.txt:1: expected a [moment STEP] line"},
        {"timelines/t.txt", "[moment 3]\n[moment 3]\n", "timelines/t.txt:2: moment 3 is defined twice"},
        {"scripts/2bad.qsl", "", "must be letters, digits and _"},
        {"fonts/f.txt", "size = 1\n", "a font needs \"image = FILE.png\""},
        {"sounds/s.txt", "kind = 104\n", "sounds/s.txt:1: kind must be 0 to 3 or 100 to 103"},
        {"sounds/s.txt", "volume = 1\n", "sounds/s.txt: a sound needs \"file = FILE\" or \"external = FILE\""},
        {"sounds/s.txt", "\nexternal = a.flac\n", "sounds/s.txt:2: a sound file must end in .wav, .ogg or .mp3"},
        {"sounds/s.txt", "file = gone.wav\n", "sounds/s.txt:1: cannot read"},
        {"sounds/s.txt", "external = a.ogg\nexternal = b.ogg\n", "sounds/s.txt:2: a sound has one"},
        {"sounds/s.txt", "kind = 102\nexternal = m.ogg\n", "sounds/s.txt:1: kind 102 plays data from the game file"},
        {"sounds/s.txt", "external = m.wav\n", "sounds/s.txt:1: kind 0 plays data from the game file"},
        {"sounds/s.txt", "pan = 2\n", "sounds/s.txt:1: pan must be -1 to 1"},
        // game.txt leaves the new audio system off.
        {"sounds/s.txt", "kind = 100\nexternal = m.ogg\n", "sounds/s.txt:1: kind 100 is for the new audio system"},
        {"shaders/sh.txt", "[vertex]\nx\n", "sh.txt: a shader needs [vertex] and [fragment] sections"},
        {"shaders/sh.txt", "[vertex]\n[fragment]\n[vertex]\n", "shaders/sh.txt:3: this source is given twice"},
        {"shaders/sh.txt", "[text 8]\n", "shaders/sh.txt:1: text slot must be 0 to 7"},
        {"shaders/sh.txt", "attributes = a 1b\n", "shaders/sh.txt:1: attribute \"1b\" must be"},
        {"shaders/sh.txt", "float4 x;\n", "shaders/sh.txt:1: expected \"key = value\" or a [vertex]"},
        {"extensions/x.txt", "function f\n", "extensions/x.txt:1: a function belongs to a [file NAME] section"},
        {"extensions/x.txt", "kind = 1\n", "extensions/x.txt:1: unknown key \"kind\""},
        {"extensions/x.txt", "[file a.dll]\n[file a.dll]\n", "extensions/x.txt:2: file \"a.dll\" is listed twice"},
        {"extensions/x.txt", "[file a.dll]\nkind = 5\n", "extensions/x.txt:2: kind must be native, script"},
        {"extensions/x.txt", "[file a.dll]\nfunction f args=real,int\n",
         "extensions/x.txt:2: expected real or string, got \"int\""},
        {"extensions/x.txt", "[file a.dll]\nfunction f call=fastcall\n", "extensions/x.txt:2: call must be cdecl"},
        {"extensions/x.txt", "[file a.dll]\nfunction f\n[file b.dll]\nfunction f\n",
         "extensions/x.txt:4: function \"f\" is defined twice in this package"},
        {"extensions/x.txt", "[file a.dll]\nfunction f args=real,real,real,real,string\n",
         "extensions/x.txt:2: a native function with more than 4 arguments takes reals only"},
        {"extensions/x.txt", "[file a.dll]\n\nfinal = nowhere\n", "extensions/x.txt:3: unknown script or function \"nowhere\""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Lays down a minimal valid game before the case's own file, which may replace one of
        // these. Object o gives the room cases something to place, and room rm prevents the
        // refusal of a game without rooms from hiding the error under test.
        WriteText(dir.path / "game.txt", "name = g\n");
        WriteText(dir.path / "objects/o.txt", "");
        WriteText(dir.path / "rooms/rm.txt", "");
        WriteText(dir.path / c.file, c.text);
        std::string out = (dir.path / "out.win").string(), error;
        EXPECT_FALSE(Pack_Directory(dir.path.string(), out, &error)) << c.file << ": " << c.text;
        EXPECT_NE(error.find(c.expect), std::string::npos) << "got: " << error << "\nexpected: " << c.expect;
        // Errors inside a description name the file by its full path.
        if (std::string(c.expect).find(".txt:") != std::string::npos) {
            EXPECT_NE(error.find((dir.path / c.file).string()), std::string::npos) << error;
        }
        // A game file left behind after a failed pack could be mistaken for a good one, so the
        // output must not exist at all.
        EXPECT_FALSE(fs::exists(out)) << "nothing is written after an error";
    }
}

TEST(PackerParse, ExtensionLimits) {
    // Sixteen arguments pass, seventeen do not; strings beyond four arguments
    // are refused only where a native call would have to pass them.
    auto pack = [](const std::string& ext, std::string* error) {
        TempDir dir;
        WriteText(dir.path / "game.txt", "");
        WriteText(dir.path / "rooms/rm.txt", "");
        WriteText(dir.path / "scripts/scr_boot.qsl", "");
        WriteText(dir.path / "extensions/x.txt", ext);
        return Pack_Directory(dir.path.string(), (dir.path / "o.win").string(), error);
    };
    // Starts with one argument and the loop adds 15, giving exactly the 16 that are allowed; the
    // second call appends one more.
    std::string reals16 = "real", error;
    for (int i = 1; i < 16; ++i) reals16 += ",real";
    EXPECT_TRUE(pack("[file a.dll]\nfunction f args=" + reals16 + "\n", &error)) << error;
    EXPECT_FALSE(pack("[file a.dll]\nfunction f args=" + reals16 + ",real\n", &error));
    EXPECT_NE(error.find("x.txt:2: a function takes at most 16 arguments"), std::string::npos) << error;
    // The same five-argument signature is refused for a native file in the table of parse errors.
    // Here the file is a script, so the string in fifth place is allowed.
    EXPECT_TRUE(pack("[file a.qsl]\nkind = script\nfunction f args=real,real,real,real,string\n", &error)) << error;
    // Init and final may name a game script as well as a function.
    EXPECT_TRUE(pack("[file a.dll]\ninit = scr_boot\nfinal = f\nfunction f\n", &error)) << error;
}

// A sound is read at pack time by the decoder the engine will read it with,
// for the game's sound system and the sound's kind; what none would play
// stops the pack at the sound's line.
TEST(PackerParse, SoundDataMustMatchItsKind) {
    const std::string mp3 = ReadFile(fs::path(QM_SOUND_FIXTURES) / "theme.mp3");
    const std::string three = ReadFile(fs::path(QM_SOUND_FIXTURES) / "three.ogg");
    // The description, the file's name and the bytes written to it vary separately, so a case can
    // give a file contents that its extension does not promise, or write a file other than the one
    // described. The line in each message depends on whether kind or file comes first.
    const struct {
        bool newAudio;
        const char* desc;
        const char* file;
        std::string bytes;
        const char* expect;  // null: packs
    } cases[] = {
        // A file that is not what its name says: what it is, and which kinds play that.
        {true, "file = a.wav\n", "a.wav", kOgg,
         "s.txt:1: \"a.wav\" is not a WAV file: it is an Ogg file; Ogg sounds play from a file named .ogg with "
         "new_audio = 1, as kind 102 or 103 (kind 100 streams one from beside the game)"},
        {true, "file = a.ogg\nkind = 102\n", "a.ogg", kWav,
         "s.txt:1: \"a.ogg\" is not an Ogg file: it is a WAV file; WAV sounds play from a file named .wav, as kind 0 "
         "or 2 (new_audio = 0) or kind 0 or 101 (new_audio = 1)"},
        {false, "file = a.wav\n", "a.wav", mp3,
         "s.txt:1: \"a.wav\" is not a WAV file: it is an MP3 file; MP3 files play as music from a file named .mp3 "
         "with new_audio = 0, as kind 1 or 3"},
        {false, "file = a.wav\n", "a.wav", std::string("fLaC\0\0\0\x22", 8),
         "s.txt:1: \"a.wav\" is not a WAV file: it is a FLAC file, which no sound kind plays: make it a WAV or an "
         "Ogg file"},
        {false, "file = a.wav\n", "a.wav", "version https://git-lfs.github.com/spec/v1\n",
         "s.txt:1: \"a.wav\" is not a WAV file: it is text, which no sound kind plays"},
        {true, "kind = 103\nfile = a.wav\n", "a.wav", kWav, "s.txt:1: kind 103 needs an .ogg file"},
        {true, "kind = 101\nfile = a.ogg\n", "a.ogg", kOgg, "s.txt:1: kind 101 needs a .wav file"},
        {true, "file = A.WAV\n", "A.WAV", kWav, nullptr},
        {true, "kind = 102\nfile = a.ogg\n", "a.ogg", kOgg, nullptr},
        {true, "kind = 103\nfile = a.ogg\n", "a.ogg", three, "s.txt:2: \"a.ogg\" has 3 channels"},
        {true, "kind = 102\nfile = a.ogg\n", "a.ogg", kOgg.substr(0, 60), "s.txt:2: \"a.ogg\" cannot be played"},
        {true, "kind = 1\nfile = a.wav\n", "a.wav", kWav, "s.txt:2: kind 1 streams an Ogg file beside the game"},
        {true, "kind = 100\nexternal = stream.ogg\n", "stream.ogg", kOgg,
         "s.txt:2: with new_audio = 1 the engine streams this sound from the file named after it beside the game: "
         "name the file s.ogg (external = s.ogg)"},
        {true, "kind = 100\nexternal = s.ogg\n", "s.ogg", kOgg, nullptr},
        {true, "kind = 3\nexternal = theme.mp3\n", "theme.mp3", mp3, "s.txt:2: \"theme.mp3\": the new audio system"},
        {false, "kind = 3\nexternal = theme.mp3\n", "other.mp3", mp3, nullptr},
        {false, "kind = 1\nfile = theme.mp3\n", "theme.mp3", mp3, nullptr},
        {false, "kind = 1\nfile = theme.mp3\n", "theme.mp3", "ID3", "s.txt:2: \"theme.mp3\" cannot be played: the MP3"},
        {false, "kind = 2\nfile = a.ogg\n", "a.ogg", kOgg, "s.txt:2: \"a.ogg\": the legacy sound system"},
        {false, "kind = 1\nfile = a.wav\n", "a.wav", kWav, "s.txt:2: kind 1 plays MP3 music"},
        {false, "kind = 2\nfile = a.wav\n", "a.wav", kWav, nullptr},
        // What the WAV reader refuses and is not plain PCM: compressed, or
        // more channels than a sound plays.
        {false, "file = a.wav\n", "a.wav", MakeWav(2, 1, 4, std::string(64, '\x11')),
         "s.txt:1: \"a.wav\" cannot be played: the engine's WAV reader says"},
        {false, "file = a.wav\n", "a.wav", MakeWav(1, 6, 16, std::string(24, '\0')),
         "s.txt:1: \"a.wav\" cannot be played: it has 6 channels"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // An empty game.txt means the legacy sound system, so the same description can pass in one
        // case and be refused in the next.
        WriteText(dir.path / "game.txt", c.newAudio ? "new_audio = 1\n" : "");
        WriteText(dir.path / "rooms/rm.txt", "");
        WriteText(dir.path / "sounds/s.txt", c.desc);
        WriteText(dir.path / "sounds" / c.file, c.bytes);
        std::string error;
        bool ok = Pack_Directory(dir.path.string(), (dir.path / "o.win").string(), &error);
        // A null expectation means that the pack must succeed, so one comparison covers both
        // outcomes; the error is appended for the cases that fail unexpectedly.
        EXPECT_EQ(ok, c.expect == nullptr) << c.desc << error;
        if (c.expect) {
            EXPECT_NE(error.find(c.expect), std::string::npos) << "got: " << error;
        }
    }
}

// A WAV the engine's reader refuses but whose samples are plain PCM goes
// into the game file as 16-bit PCM, said in one line; the reader takes the
// result and the samples keep their values.
TEST(PackerParse, WavsTheEngineCannotReadArePackedAs16BitPcm) {
    // Makes 40 frames in the requested sample format from one formula, so the expected values can
    // be computed again later without decoding the input. The sequence runs from -100 to 99 in
    // steps that jump around, which keeps neighbouring samples different and would reveal swapped
    // channels or shifted bytes.
    const auto samples = [](int bits, bool isFloat, int channels) {
        std::string data;
        for (int i = 0; i < 40 * channels; ++i) {
            const double v = ((i * 37) % 200 - 100) / 128.0;  // within -1..1
            if (isFloat && bits == 32) {
                const float f = float(v);
                data.append(reinterpret_cast<const char*>(&f), 4);
            } else if (isFloat) {
                data.append(reinterpret_cast<const char*>(&v), 8);
            } else {
                // Scales to the full range of the width: for i = 1, v is -63 / 128, which at 16
                // bits becomes -16128. The shift is done in 64 bits because 1 << 31 does not fit a
                // signed 32-bit integer.
                const int64_t full = int64_t(v * double(int64_t(1) << (bits - 1)));
                // 8-bit WAV samples are unsigned with silence at 128, so -100 is stored as 28.
                // Wider samples are two's complement, and keeping their low bytes preserves the
                // sign.
                Put(data, uint32_t(bits == 8 ? full + 128 : full), bits / 8);
            }
        }
        return data;
    };
    // The tag is what the fmt chunk states, and sub is the format inside the extensible layout,
    // which MakeWav writes only for tag 0xFFFE. In the other rows sub has no effect.
    const struct {
        uint32_t tag, sub;
        int bits;
        bool isFloat;
        int channels;
        const char* said;  // null: packed as it is
    } cases[] = {
        {1, 1, 16, false, 2, nullptr},
        {1, 1, 8, false, 1, nullptr},
        {1, 1, 24, false, 1, "24-bit integer PCM"},
        {1, 1, 32, false, 2, "32-bit integer PCM"},
        {3, 3, 32, true, 1, "32-bit float"},
        {3, 3, 64, true, 2, "64-bit float"},
        {0xFFFE, 1, 16, false, 2, "16-bit integer PCM in the extensible WAV layout"},
        {0xFFFE, 1, 32, false, 1, "32-bit integer PCM in the extensible WAV layout"},
        {0xFFFE, 3, 32, true, 2, "32-bit float in the extensible WAV layout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.isFloat ? " float" : " int") + " tag " + std::to_string(c.tag));
        TempDir dir;
        WriteText(dir.path / "game.txt", "");
        WriteText(dir.path / "rooms/rm.txt", "");
        WriteText(dir.path / "sounds/snd_s.txt", "kind = 0\nfile = s.wav\n");
        const std::string wav = MakeWav(c.tag, uint32_t(c.channels), uint32_t(c.bits), samples(c.bits, c.isFloat, c.channels), c.sub);
        WriteText(dir.path / "sounds/s.wav", wav);
        // Stops after reading the description, where the converted bytes and the warnings can be
        // inspected directly without finding them again in a packed file. Errors arrive as a
        // PackError exception and not through a string.
        const PackGame game = Pack_ReadDescription(dir.path.string());
        const std::vector<uint8_t>& packed = game.sounds[0].data;
        HostBufferInfo info;
        const char* refused = "";
        // Uses the engine's own decoder, so the test fails if the packer's idea of what is
        // playable drifts from what the engine accepts.
        ASSERT_TRUE(HostAudio_DecodeFileImage(packed.data(), int32_t(packed.size()), &info, &refused)) << refused;
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.frequency, 8000);
        if (c.said == nullptr) {
            EXPECT_TRUE(game.warnings.empty());
            // A file the engine can already read must go in byte for byte; the checks below are
            // for converted files and are skipped.
            EXPECT_EQ(std::string(packed.begin(), packed.end()), wav);
            continue;
        }
        ASSERT_EQ(game.warnings.size(), 1u);
        EXPECT_EQ(game.warnings[0], (dir.path / "sounds/snd_s.txt").string() + ":2: \"s.wav\" is " + c.said +
                                        ", which the engine cannot play: packed as 16-bit PCM");
        ASSERT_EQ(info.bits, 16);
        ASSERT_EQ(info.size, 40 * c.channels * 2);
        // A plain PCM WAV has 44 bytes before its samples: 12 for RIFF and WAVE, 24 for the fmt
        // chunk and 8 for the data header. The loop below depends on that to find the samples.
        ASSERT_EQ(packed.size(), 44u + size_t(info.size));
        for (int i = 0; i < 40 * c.channels; ++i) {
            const double v = ((i * 37) % 200 - 100) / 128.0;
            const int16_t got = int16_t(packed[44 + 2 * size_t(i)] | packed[45 + 2 * size_t(i)] << 8);
            // The tolerance allows for scaling by either 32767 or 32768, which differ by less than
            // 1 over this range, plus rounding. For v = -63 / 128 the two give about -16127.5 and
            // -16128.
            EXPECT_NEAR(got, v * 32767.0, 2.0) << i;
        }
    }
}

// A WAV whose data chunk runs past the end of the file is said to be cut
// short, with what was packed: the whole frames there are, as 16-bit PCM.
TEST(PackerParse, AWavCutShortIsSaidToBe) {
    const struct {
        int bits;
        const char* said;
    } cases[] = {
        {16, "\"s.wav\" is cut short: its data chunk says 160 bytes, and the file ends after 100 of them (50 frames): "
             "packed the sound there is, as 16-bit PCM"},
        {32, "\"s.wav\" is 32-bit integer PCM, which the engine cannot play, and cut short: its data chunk says 160 "
             "bytes, and the file ends after 100 of them (25 frames): packed the sound there is, as 16-bit PCM"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteText(dir.path / "game.txt", "");
        WriteText(dir.path / "rooms/rm.txt", "");
        WriteText(dir.path / "sounds/snd_s.txt", "kind = 0\nfile = s.wav\n");
        // The header promises 160 bytes of data, and cutting 60 from the end of the 204-byte file
        // leaves 100. That is 50 mono frames at 16 bits but 25 at 32 bits, the two counts in the
        // messages.
        const std::string whole = MakeWav(1, 1, uint32_t(c.bits), std::string(160, '\x01'));
        WriteText(dir.path / "sounds/s.wav", whole.substr(0, whole.size() - 60));
        const PackGame game = Pack_ReadDescription(dir.path.string());
        ASSERT_EQ(game.warnings.size(), 1u);
        EXPECT_EQ(game.warnings[0], (dir.path / "sounds/snd_s.txt").string() + ":2: " + c.said);
        HostBufferInfo info;
        const char* refused = "";
        const std::vector<uint8_t>& packed = game.sounds[0].data;
        ASSERT_TRUE(HostAudio_DecodeFileImage(packed.data(), int32_t(packed.size()), &info, &refused)) << refused;
        // The result is 16-bit in both cases, so its size is the number of whole frames times 2:
        // 100 bytes from the 16-bit file and 50 from the 32-bit one.
        EXPECT_EQ(info.size, (100 / (c.bits / 8)) * 2);
    }
}

// What the packer reads past without packing is named, file by file: a
// folder it does not know, a file in a resource folder that is neither a
// resource nor named by one, and an event number the engine never performs
// by itself. Event numbers may be the engine's constant names.
TEST(PackerParse, WhatItSkipsIsNamedAndEventsTakeConstantNames) {
    TempDir dir;
    const fs::path d = dir.path;
    WriteText(d / "game.txt", "");
    WriteText(d / "rooms/rm.txt", "");
    // Mixes event numbers that run with ones that do not, and numbers with constant names. The
    // position of each line matters, since the expected warnings quote it.
    WriteText(d / "objects/obj_a.txt",
              "[event alarm 11]\n[event alarm 12]\n[event step 3]\n[event keypress vk_escape]\n"
              "[event other ev_user1]\n[event draw ev_gui]\n[event draw c_red]\n[event mouse 14]\n"
              "[event create 1]\n[event other 63]\n");
    WriteText(d / "objects/x.qsl", "show_debug_message(1);\n");
    WriteText(d / "sound/coin.txt", "file = coin.wav\n");
    WriteText(d / "art/src.xcf", "");
    WriteText(d / "art/used.png", "");
    WritePng(d / "art/used.png", MakeImage(2, 2, [](int32_t, int32_t) { return true; }));
    // Names an image outside the sprites folder. Because art/ is used this way, the expected list
    // has no warning for that folder, nor for src.xcf beside the image.
    WriteText(d / "sprites/spr_a.txt", "frame = ../art/used.png\n");
    WritePng(d / "sprites/spare.png", MakeImage(2, 2, [](int32_t, int32_t) { return true; }));
    // The library is named by the [file] section, so net.dll counts as used and must not appear
    // among the skipped files.
    WriteText(d / "extensions/ext.txt", "[file net.dll]\nfunction f\n");
    WriteText(d / "extensions/net.dll", "");
    // Neither the hidden folder nor the loose file at the top level may be reported; the exact
    // comparison below enforces it.
    WriteText(d / ".git/config", "");
    WriteText(d / "notes.md", "");
    const PackGame game = Pack_ReadDescription(d.string());
    const std::string o = (d / "objects/obj_a.txt").string();
    const std::vector<std::string> expect = {
        o + ":2: [event alarm 12] never runs by itself (alarms are 0 to 11); only event_perform runs it",
        o + ":3: [event step 3] never runs by itself (steps are 0 (step), 1 (begin step) and 2 (end step)); only "
            "event_perform runs it",
        o + ":7: [event draw c_red] never runs by itself (draw events are 0 (draw) and 64 (draw GUI)); only "
            "event_perform runs it",
        o + ":8: [event mouse 14] never runs by itself (no mouse event has this number); only event_perform runs it",
        o + ":9: [event create 1] never runs by itself (create events are number 0); only event_perform runs it",
        (d / "objects/x.qsl").string() + ": skipped: objects/ holds .txt files and the files they name, and this is "
            "neither",
        (d / "sound").string() + "/: the packer reads no folder of this name; its files are skipped (did you mean "
            "sounds/?)",
        (d / "sprites/spare.png").string() + ": skipped: sprites/ holds .txt files and the files they name, and this "
            "is neither",
    };
    // Compares the complete list, so order and absence count too: a warning too many for an
    // ordinary event or a used file fails here just as a missing one does.
    EXPECT_EQ(game.warnings, expect);
    std::map<int32_t, std::vector<int32_t>> events;
    // Groups the sub-numbers by kind in the order they were read, to show which number each
    // constant name became. An event that was warned about is still packed, as c_red shows: it is
    // taken for its value 255 and kept among the draw events.
    for (const PackEvent& e : game.objects[0].events) events[e.kind].push_back(e.sub);
    EXPECT_EQ(events[9], std::vector<int32_t>{27});
    EXPECT_EQ(events[7], (std::vector<int32_t>{11, 63}));
    EXPECT_EQ(events[8], (std::vector<int32_t>{64, 255}));

    WriteText(d / "objects/obj_a.txt", "[event keypress vk_nowhere]\n");
    // Pack_ReadDescription throws, so reaching the line after the call means the unknown name was
    // accepted.
    try {
        Pack_ReadDescription(d.string());
        ADD_FAILURE() << "an unknown name is refused";
    } catch (const PackError& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "obj_a.txt:1: \"vk_nowhere\" is neither a number nor a built-in constant"),
                  std::string::npos)
            << e.what();
    }
}

TEST(PackerParse, MissingGameTxt) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(Pack_Directory(dir.path.string(), (dir.path / "o.win").string(), &error));
    EXPECT_NE(error.find("no game.txt"), std::string::npos) << error;
}

// The object shows that the refusal is about rooms and not about a game with no resources.
TEST(PackerParse, AGameWithoutRoomsIsRefused) {
    TempDir dir;
    WriteText(dir.path / "game.txt", "");
    WriteText(dir.path / "objects/o.txt", "");
    std::string error;
    EXPECT_FALSE(Pack_Directory(dir.path.string(), (dir.path / "o.win").string(), &error));
    EXPECT_NE(error.find("the game has no rooms"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir.path / "o.win"));
}

TEST(PackerParse, NotAPng) {
    TempDir dir;
    WriteText(dir.path / "game.txt", "");
    WriteText(dir.path / "rooms/rm.txt", "");
    WriteText(dir.path / "backgrounds/bg.txt", "image = bg.png\n");
    // The bytes begin with the genuine PNG signature, so the file gets past the check that reports
    // other kinds of file and fails in the decoder. That is a different message from the one for a
    // text file given as an image.
    WriteText(dir.path / "backgrounds/bg.png", "\x89PNG\r\n\x1a\nshort");
    std::string error;
    EXPECT_FALSE(Pack_Directory(dir.path.string(), (dir.path / "o.win").string(), &error));
    EXPECT_NE(error.find("bg.txt:1: \"bg.png\": cannot read PNG"), std::string::npos) << error;
}

// Code is compiled while packing, whether the file carries it compiled or as
// text: every piece that does not compile is named at its file's line and
// column, all of them, and nothing is written.
TEST(PackerCompile, EveryCodeErrorNamesItsFileLineAndColumn) {
    TempDir dir;
    WriteText(dir.path / "game.txt", "name = g\n");
    // This script and obj_quiet contain no mistake. They must add no line to the errors, which
    // shows that a failure elsewhere does not spill over to them.
    WriteText(dir.path / "scripts/scr_fine.qsl", "return argument0 + 1;\n");
    WriteText(dir.path / "scripts/scr_var.qsl", "// a script\nvar a = 1;\nreturn a;\n");
    WriteText(dir.path / "timelines/tl.txt", "[moment 5]\nx = 1;\ny = ;\n");
    std::string player = "sprite = none\n";
    for (int i = 2; i < 10; ++i) player += "# line " + std::to_string(i) + "\n";
    player += "[event create]\nhp = 3;\n\n\nscore = 0;\nx = (1 + 2;\n";
    WriteText(dir.path / "objects/obj_player.txt", player);
    WriteText(dir.path / "objects/obj_quiet.txt", "[event step]\nx += scr_fine(1);\n");
    WriteText(dir.path / "rooms/rm.txt",
              "instance obj_player 0 0 {\n    hp = 1;\n    hp = hp +* 2;\n}\ncreation {\n    room_goto_nxt(;\n}\n");
    const std::string p = dir.path.string() + "/";
    // By file and line.
    const std::vector<std::string> expect = {
        p + "objects/obj_player.txt:15:11: Symbol ) expected.",
        p + "rooms/rm.txt:3:",
        p + "rooms/rm.txt:6:5: Unknown function or script: room_goto_nxt",
        // The hint of a common mistake under its error.
        p + "rooms/rm.txt:6:5: hint: no built-in function or script of the game is called room_goto_nxt; did you "
            "mean room_goto_next",
        p + "scripts/scr_var.qsl:2:7: Unexpected symbol in expression.",
        p + "scripts/scr_var.qsl:2:7: hint: var declares a name without giving it a value: write var a; a = 1;",
        p + "timelines/tl.txt:3:5: ",
    };
    PackCompilerEngine engine;
    // Runs the same mistakes through both forms, as the messages must not depend on how the code
    // is stored.
    for (const bool bytecode : {false, true}) {
        SCOPED_TRACE(bytecode ? "bytecode" : "source");
        PackOptions options;
        options.bytecode = bytecode;
        options.check = true;
        const std::string out = (dir.path / "out.win").string();
        std::string error;
        EXPECT_FALSE(Pack_Directory(dir.path.string(), out, &error, options));
        std::vector<std::string> lines;
        // Splits at newlines, counting the last line although nothing follows it. A trailing
        // newline would therefore produce an extra empty line and fail the count below.
        for (size_t at = 0; at <= error.size();) {
            const size_t end = std::min(error.find('\n', at), error.size());
            lines.push_back(error.substr(at, end - at));
            at = end + 1;
        }
        ASSERT_EQ(lines.size(), expect.size()) << error;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix and leaves the rest of the message open.
        for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(lines[i].rfind(expect[i], 0), 0u) << lines[i];
        EXPECT_FALSE(fs::exists(out));
        // The debug file that goes beside the game must not be left behind either.
        EXPECT_FALSE(fs::exists(dir.path / "out.nbdebug"));
    }

    // Mended, the checked source form is the file an unchecked pack writes.
    WriteText(dir.path / "scripts/scr_var.qsl", "var a;\na = 1;\nreturn a;\n");
    WriteText(dir.path / "timelines/tl.txt", "[moment 5]\nx = 1;\n");
    WriteText(dir.path / "objects/obj_player.txt", "[event create]\nx = (1 + 2);\n");
    WriteText(dir.path / "rooms/rm.txt", "instance obj_player 0 0 {\n    hp = 1;\n}\n");
    const PackGame game = Pack_ReadDescription(dir.path.string());
    PackOptions check;
    check.check = true;
    // Building with options gives a result whose game member holds the bytes, while the plain call
    // gives the bytes themselves. Equality shows that checking only reads the code and does not
    // alter what is written.
    EXPECT_EQ(Pack_Build(game, check).game, Pack_Build(game));
}

TEST(PackerAtlas, LargeAndManyImagesStayApart) {
    // One image over the page limit gets its own page; small ones share.
    PackImage big = MakeImage(40, 10, [](int32_t, int32_t) { return true; });
    PackImage small = MakeImage(10, 10, [](int32_t, int32_t) { return true; });
    // The pages are limited to 32 pixels, which the 40-pixel image exceeds while three of 10
    // pixels fit side by side within 30.
    PackAtlas atlas(32);
    // Placements are asked for by the order of these calls, so the big image is index 1. The same
    // small image is added three times and must get three places. The atlas is given pointers, so
    // the images are kept alive past Build.
    atlas.Add(&small);
    atlas.Add(&big);
    atlas.Add(&small);
    atlas.Add(&small);
    atlas.Build();
    std::set<int32_t> pages;
    for (int i = 0; i < 4; ++i) pages.insert(atlas.Placement(i).page);
    // Two pages in all means that the small images were not each given a page, and the next line
    // that the big one does not share theirs.
    EXPECT_EQ(pages.size(), 2u);
    EXPECT_NE(atlas.Placement(1).page, atlas.Placement(0).page);
    // The small ones never overlap.
    for (int a : {0, 2, 3})
        for (int b : {0, 2, 3})
            if (a < b) {
                const PackPlacement &p = atlas.Placement(a), &q = atlas.Placement(b);
                // Two 10 x 10 squares are apart if one ends before the other begins, either across
                // or down; touching edges count as apart.
                bool apart = p.x + 10 <= q.x || q.x + 10 <= p.x || p.y + 10 <= q.y || q.y + 10 <= p.y;
                EXPECT_TRUE(apart) << a << " " << b;
            }
}

}  // namespace

namespace {

// Packs with the code checked, and answers the warnings of names read and
// never assigned.
std::vector<std::string> UnassignedNameWarnings(const fs::path& dir, std::string* error) {
    // The packed file goes to a directory of its own, so the folder being examined is not changed
    // and can be packed again.
    TempDir out;
    std::vector<std::string> warnings, names;
    PackOptions options;
    options.check = true;
    // A failed pack answers one word that no real warning equals, so callers can tell it from a
    // pack that has nothing to say. The reason is left in error.
    if (!Pack_Directory(dir.string(), (out.path / "out.win").string(), error, options, &warnings)) return {"failed"};
    for (const std::string& w : warnings)
        if (w.find("nothing in the game assigns") != std::string::npos) names.push_back(w);
    return names;
}

}  // namespace

// A name the code reads that nothing in the game assigns, that names no
// resource, built-in or constant, reads 0 without a word at run time: the
// pack names each such name once, where it is first read. Every way a game
// assigns a name counts, wherever the code stands.
TEST(PackerNames, ANameReadButNeverAssignedIsNamedWhereItIsFirstRead) {
    PackCompilerEngine engine;
    TempDir dir;
    // LIMIT is read by the step event below but assigned nowhere in code; being a constant of the
    // game, it must not be reported.
    WriteText(dir.path / "game.txt", "name = g\nconstant LIMIT = 3\n");
    // Reads the argument names, which are built in, and max_hp, which only another file assigns.
    // Neither may be reported, so assignments have to be gathered from the whole game before any
    // read is judged.
    WriteText(dir.path / "scripts/scr_hit.qsl", "return argument0 + argument[1] + argument_count + max_hp;\n");
    // The create event assigns names in different ways: plainly, through var and globalvar, inside
    // with, through other, and by functions given the name as literal text. The step event then
    // reads them all back. Only the two misspelt names are left over, max_hpp and obj_playr.
    WriteText(dir.path / "objects/obj_player.txt",
              "[event create]\n"
              "max_hp = 10;\n"
              "var tmp;\n"
              "tmp = 1;\n"
              "globalvar best;\n"
              "with (obj_rock) { shield = 2; }\n"
              "other.target = 1;\n"
              "variable_global_set(\"level\", 1);\n"
              "variable_local_array_set(\"marks\", 0, 2);\n"
              "[event step]\n"
              "x += tmp + best + shield + target + global.level + marks[0] + scr_hit(1, 2) + LIMIT;\n"
              "speed = max_hpp + power;\n"
              "y = obj_playr.y + max_hpp;\n");
    // Both names read here are assigned only by the room, one in an instance's code block and one
    // in the creation code, so room code has to count as well.
    WriteText(dir.path / "objects/obj_rock.txt", "[event step]\nx = power + lives_left;\n");
    WriteText(dir.path / "rooms/rm.txt",
              "instance obj_player 0 0 {\n  power = 5;\n}\ncreation {\n  lives_left = 3;\n}\n");
    std::string error;
    const std::string p = dir.path.string() + "/objects/obj_player.txt:";
    EXPECT_EQ(UnassignedNameWarnings(dir.path, &error),
              (std::vector<std::string>{
                  p + "12:9: max_hpp is read but nothing in the game assigns it, so it reads 0 (an error with "
                      "undefined_error = 1); did you mean max_hp?",
                  p + "13:5: obj_playr is read but nothing in the game assigns it, so it reads 0 (an error with "
                      "undefined_error = 1); did you mean obj_player?",
              }))
        << error;

    // A name set through a text the code works out could be any name:
    // nothing is said then.
    WriteText(dir.path / "scripts/scr_set.qsl", "variable_global_set(argument0, 1);\n");
    // The misspelt names are still in the game, but the new script could be called with either as
    // its argument, so no warning can be certain.
    EXPECT_EQ(UnassignedNameWarnings(dir.path, &error), std::vector<std::string>{}) << error;
}

// The games of the tree carry no such warning but where they read an unset
// name on purpose. The whole-game tests' games call the tests' own
// built-ins, which a copy of each gets as scripts.
TEST(PackerNames, TheTreesGamesReadNoUnassignedNameByMistake) {
    const fs::path root = fs::path(QM_TEST_SOURCE_DIR) / ".." / "..";
    // What cannot be packed on its own: code that does not compile, sounds
    // the build makes.
    const std::set<std::string> unpackable = {"tests/program/bad_script", "tests/program/fatal_exits",
                                              "tests/program/sound_tone", "bench/audio/quillmere"};
    // Each text must occur in the warning at the same position of that game's list. Games not
    // named here are expected to give none.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"tests/program/runtime_error", {"scripts/scr_fail.qsl:3:12: missing_value is read"}},
        // No constant of the engine has this name: it reads 0, the value the
        // game means.
        {"tests/games/network/slow_server", {"objects/obj_connect.txt:3:27: network_socket_tcp is read"}}};
    PackCompilerEngine engine;
    int32_t packed = 0;
    for (const char* top : {"examples", "tests", "bench"}) {
        for (auto it = fs::recursive_directory_iterator(root / top); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path().filename() != "game.txt") continue;
            const fs::path game = it->path().parent_path();
            // Paths are taken relative to the root so that they match the names in the two tables
            // above wherever the tree is checked out.
            const std::string name = game.lexically_relative(root).string();
            SCOPED_TRACE(name);
            std::string error;
            std::vector<std::string> found;
            if (name.rfind("tests/games", 0) == 0) {
                // Each built-in the pack does not know becomes an empty script.
                TempDir copy;
                // Works on a copy, because the scripts added below must not end up in the source
                // tree.
                fs::copy(game, copy.path, fs::copy_options::recursive);
                const std::string unknown = "Unknown function or script: ";
                // A failed pack names the functions it does not know; each round adds a script for
                // the first one and tries again. The limit ends the loop for a game that keeps
                // failing.
                for (int tries = 0; tries < 20; ++tries) {
                    found = UnassignedNameWarnings(copy.path, &error);
                    const size_t at = error.find(unknown);
                    // Stops when the pack succeeds, or when it fails for another reason that an
                    // added script would not cure. The failure then reaches the comparisons below.
                    if (found != std::vector<std::string>{"failed"} || at == std::string::npos) break;
                    const size_t from = at + unknown.size();
                    // The name runs from the end of the message text to the end of that line, and
                    // becomes the script's file name. An empty script is enough, as the code is
                    // compiled here and not run.
                    WriteText(copy.path / "scripts" / (error.substr(from, error.find('\n', from) - from) + ".qsl"), "");
                }
            } else {
                found = UnassignedNameWarnings(game, &error);
            }
            if (unpackable.count(name) != 0) {
                // A game on the list must still fail. If it begins to pack, the test asks for its
                // entry to be removed, so the exception does not outlive its reason.
                EXPECT_EQ(found, std::vector<std::string>{"failed"}) << "packs now: check it here";
                continue;
            }
            ++packed;
            const auto want = expected.find(name);
            const size_t count = want == expected.end() ? 0 : want->second.size();
            EXPECT_EQ(found.size(), count) << error << "\n" << (found.empty() ? "" : found[0]);
            // Bounded by both lengths, since a mismatch in number was recorded above without
            // ending the test.
            for (size_t i = 0; i < found.size() && i < count; ++i)
                EXPECT_NE(found[i].find(want->second[i]), std::string::npos) << found[i];
        }
    }
    // Guards against passing with nothing examined, as would happen if the root were wrong or the
    // descriptions were renamed.
    EXPECT_GT(packed, 20);
}
