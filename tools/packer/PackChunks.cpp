// Chunk writers: every chunk's body laid out as the loader reads it. Code is
// stored as source text, or compiled: then the code fields hold indices into
// CODE, and VARI and FUNC thread their chains through the bytecode. Strings
// are pooled into STRG by the writer.
#include "Pack.h"
#include "PackCompile.h"
#include "PackImage.h"
#include "PackWriter.h"
#include "game/DebugMap.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

// OPTN precedes SOND and AUDO (its new-audio word picks their readers).
const char* const kPackChunkOrder[] = {"GEN8", "OPTN", "EXTN", "SOND", "AUDO", "SPRT", "BGND", "PATH", "SCPT",
                                       "SHDR", "FONT", "TMLN", "OBJT", "ROOM", "TPAG", "TXTR", "STRG", nullptr};

namespace {

struct Build {
    const PackGame& g;
    PackWriter w;
    PackAtlas atlas;
    std::vector<PackWriter::Label> tpe;  // one per atlas image
    const PackCompiled* code = nullptr;  // null: code as source text
};

// A resource chunk: count, one reference per entry, then the entries.
template <typename T, typename Fn>
void ListChunk(Build& b, const char* tag, const std::vector<T>& items, Fn writeEntry) {
    b.w.BeginChunk(tag);
    b.w.U32(uint32_t(items.size()));
    std::vector<PackWriter::Label> labels;
    for (size_t i = 0; i < items.size(); ++i) {
        labels.push_back(b.w.NewLabel());
        b.w.Ref(labels.back());
    }
    for (size_t i = 0; i < items.size(); ++i) {
        b.w.Place(labels[i]);
        writeEntry(items[i]);
    }
    b.w.EndChunk();
}

// A nested list inside an entry: count, references, then the records.
template <typename T, typename Fn>
void InlineList(PackWriter& w, const std::vector<T>& items, Fn writeEntry) {
    w.U32(uint32_t(items.size()));
    std::vector<PackWriter::Label> labels;
    for (size_t i = 0; i < items.size(); ++i) {
        labels.push_back(w.NewLabel());
        w.Ref(labels.back());
    }
    for (size_t i = 0; i < items.size(); ++i) {
        w.Place(labels[i]);
        writeEntry(items[i]);
    }
}

// An optional string: 0 when empty.
void OptStringRef(PackWriter& w, const std::string& s) {
    if (s.empty()) w.U32(0);
    else w.StringRef(s);
}

// Where the room order stands for each header version (8 to 13).
uint32_t RoomOrderOffset(int32_t version) {
    static const uint32_t at[] = {100, 100, 104, 112, 120, 124};
    return at[version - 8];
}

void WriteHeader(Build& b) {
    const PackGame& g = b.g;
    PackWriter& w = b.w;
    w.BeginChunk("GEN8");
    uint32_t base = w.Pos();
    w.U8(g.debuggerOff);
    w.U8(uint8_t(g.version));
    w.U16(0);
    w.StringRef(g.fileName);
    w.StringRef(g.config);
    w.I32(g.lastInstanceId);
    w.I32(g.lastTileId);
    w.I32(g.gameId);
    w.Zeros(16);
    w.StringRef(g.name);
    w.Zeros(16);
    w.I32(g.width);
    w.I32(g.height);
    w.U32(g.flags);
    w.Zeros(28);
    if (g.version >= 10) w.StringRef(g.caption.empty() ? g.name : g.caption);
    if (g.version >= 11) w.Zeros(8);
    if (g.version >= 12) {
        w.U32(uint32_t(g.features));
        w.U32(uint32_t(g.features >> 32));
    }
    if (g.version >= 13) w.I32(g.steamAppId);
    if (w.Pos() - base != RoomOrderOffset(g.version)) throw std::logic_error("packer: header layout");
    w.U32(uint32_t(g.roomOrder.size()));
    for (const PackRef& r : g.roomOrder) w.I32(r.index);
    w.EndChunk();
}

void WriteOptions(Build& b) {
    b.w.BeginChunk("OPTN");
    for (int i = 0; i < kPackOptionWords; ++i) b.w.I32(i == 26 ? 0 : b.g.options[i]);
    b.w.U32(uint32_t(b.g.constants.size()));
    for (const auto& [name, value] : b.g.constants) {
        b.w.StringRef(name);
        b.w.StringRef(value);
    }
    b.w.EndChunk();
}

void WriteExtensions(Build& b) {
    PackWriter& w = b.w;
    ListChunk(b, "EXTN", b.g.extensions, [&](const PackExtension& x) {
        w.StringRef(x.folder);
        w.StringRef(x.name);
        InlineList(w, x.files, [&](const PackExtFile& f) {
            w.StringRef(f.name);
            OptStringRef(w, f.final);
            OptStringRef(w, f.init);
            w.I32(f.kind);
            InlineList(w, f.functions, [&](const PackExtFunction& fn) {
                w.StringRef(fn.name);
                w.I32(fn.id);
                w.I32(fn.call);
                w.I32(fn.result);
                w.StringRef(fn.external);
                w.U32(uint32_t(fn.args.size()));
                for (int32_t a : fn.args) w.I32(a);
            });
        });
    });
}

// Sounds with data take audio entries in sound order; the others have -1.
// The audio engine knows a sound by its file name without the extension, so
// with it the file name is the sound's name with the file's extension: the
// name the game's code writes is the sound's.
void WriteSounds(Build& b) {
    PackWriter& w = b.w;
    int32_t audio = 0;
    const bool newAudio = b.g.options[2] != 0;
    ListChunk(b, "SOND", b.g.sounds, [&](const PackSound& s) {
        w.StringRef(s.name);
        w.I32(s.kind);
        w.StringRef(s.extension);
        w.StringRef(newAudio ? s.name + s.extension : s.fileName);
        w.I32(s.effects);
        w.F32(s.volume);
        w.F32(s.pan);
        w.I32(s.preload);
        w.I32(s.embedded ? audio++ : -1);
    });
    std::vector<const PackSound*> data;
    for (const PackSound& s : b.g.sounds)
        if (s.embedded) data.push_back(&s);
    ListChunk(b, "AUDO", data, [&](const PackSound* s) {
        w.U32(uint32_t(s->data.size()));
        w.Bytes(s->data.data(), s->data.size());
        w.Zeros((4 - s->data.size() % 4) % 4);  // keeps the next entry word-aligned
    });
}

void WriteShaders(Build& b) {
    PackWriter& w = b.w;
    ListChunk(b, "SHDR", b.g.shaders, [&](const PackShader& s) {
        w.StringRef(s.name);
        w.I32(s.type);
        for (int k = 0; k < kPackShaderTexts; ++k) {
            if (s.hasText[k]) w.StringRef(s.texts[k]);
            else w.U32(0);
        }
        w.U32(uint32_t(s.attributes.size()));
        for (const std::string& a : s.attributes) w.StringRef(a);
    });
}

// Images go onto pages in resource order: sprite frames, backgrounds, fonts.
void PlanTextures(Build& b) {
    for (const PackSprite& s : b.g.sprites)
        for (const PackImage& im : s.frames) b.atlas.Add(&im);
    for (const PackBackground& bg : b.g.backgrounds)
        if (bg.hasImage) b.atlas.Add(&bg.image);
    for (const PackFont& f : b.g.fonts) b.atlas.Add(&f.image);
    b.atlas.Build();
    for (int32_t i = 0; i < b.atlas.Count(); ++i) b.tpe.push_back(b.w.NewLabel());
}

// Masks: one per frame, rows of (width + 7) / 8 bytes, first pixel in the
// top bit; a pixel with any alpha is solid.
void WriteMasks(PackWriter& w, const PackSprite& s) {
    if (!s.precise || s.frames.empty()) {
        w.U32(0);
        return;
    }
    w.U32(uint32_t(s.frames.size()));
    for (const PackImage& im : s.frames) {
        for (int32_t y = 0; y < im.height; ++y) {
            std::vector<uint8_t> row(size_t(im.width + 7) / 8, 0);
            for (int32_t x = 0; x < im.width; ++x)
                if (im.rgba[(size_t(y) * size_t(im.width) + size_t(x)) * 4 + 3] != 0)
                    row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
            w.Bytes(row.data(), row.size());
        }
    }
}

void WriteSprites(Build& b, size_t& image) {
    ListChunk(b, "SPRT", b.g.sprites, [&](const PackSprite& s) {
        PackWriter& w = b.w;
        w.StringRef(s.name);
        w.I32(s.frames.empty() ? 1 : s.frames[0].width);
        w.I32(s.frames.empty() ? 1 : s.frames[0].height);
        w.I32(s.bboxLeft);
        w.I32(s.bboxRight);
        w.I32(s.bboxBottom);
        w.I32(s.bboxTop);
        w.I32(s.transparent);
        w.I32(s.smooth);
        w.I32(s.preload);
        w.I32(s.bboxMode);
        w.I32(s.precise);
        w.I32(s.originX);
        w.I32(s.originY);
        w.U32(uint32_t(s.frames.size()));
        for (size_t f = 0; f < s.frames.size(); ++f) w.Ref(b.tpe[image++]);
        WriteMasks(w, s);
    });
}

void WriteBackgrounds(Build& b, size_t& image) {
    ListChunk(b, "BGND", b.g.backgrounds, [&](const PackBackground& bg) {
        b.w.StringRef(bg.name);
        b.w.I32(bg.transparent);
        b.w.I32(bg.smooth);
        b.w.I32(bg.preload);
        if (bg.hasImage) b.w.Ref(b.tpe[image++]);
        else b.w.U32(0);
    });
}

void WritePaths(Build& b) {
    ListChunk(b, "PATH", b.g.paths, [&](const PackPath& p) {
        b.w.StringRef(p.name);
        b.w.I32(p.kind);
        b.w.I32(p.closed);
        b.w.I32(p.precision);
        b.w.U32(uint32_t(p.points.size() / 3));
        for (float v : p.points) b.w.F32(v);
    });
}

void WriteScripts(Build& b) {
    size_t i = 0;
    ListChunk(b, "SCPT", b.g.scripts, [&](const PackScript& s) {
        b.w.StringRef(s.name);
        if (b.code) b.w.I32(b.code->scripts[i++]);
        else b.w.StringRef(s.source);
    });
}

void WriteFonts(Build& b, size_t& image) {
    PackWriter& w = b.w;
    w.BeginChunk("FONT");
    w.U32(uint32_t(b.g.fonts.size()));
    std::vector<PackWriter::Label> labels;
    for (size_t i = 0; i < b.g.fonts.size(); ++i) {
        labels.push_back(w.NewLabel());
        w.Ref(labels.back());
    }
    for (size_t i = 0; i < b.g.fonts.size(); ++i) {
        const PackFont& f = b.g.fonts[i];
        w.Place(labels[i]);
        w.StringRef(f.name);
        w.StringRef(f.face);
        w.I32(f.size);
        w.I32(f.bold);
        w.I32(f.italic);
        w.U32(uint32_t(f.first) | uint32_t(f.charset) << 16 | uint32_t(f.antialias + 1) << 24);
        w.I32(f.last);
        w.Ref(b.tpe[image++]);
        w.F32(f.xscale);
        w.F32(f.yscale);
        w.U32(uint32_t(f.glyphs.size()));
        std::vector<PackWriter::Label> glyphs;
        for (size_t k = 0; k < f.glyphs.size(); ++k) {
            glyphs.push_back(w.NewLabel());
            w.Ref(glyphs.back());
        }
        for (size_t k = 0; k < f.glyphs.size(); ++k) {
            const PackGlyph& g = f.glyphs[k];
            w.Place(glyphs[k]);
            for (int32_t v : {g.code, g.x, g.y, g.w, g.h, g.advance, g.offset}) w.U16(uint16_t(v));
        }
    }
    // The character table closes the body.
    for (uint32_t c = 0; c < 256; ++c) w.U16(uint16_t(c));
    w.EndChunk();
}

// An event record as the event loader reads it: an unread word, then the
// action; the action holds the code index at 32 and the source text at 60,
// the one or the other.
void WriteEventRecord(PackWriter& w, const std::string& code, const PackCompiled* compiled, int32_t index) {
    PackWriter::Label action = w.NewLabel();
    w.U32(0);
    w.Ref(action);
    w.Place(action);
    w.Zeros(32);
    w.I32(compiled ? index : -1);
    w.Zeros(24);
    if (compiled) w.U32(0);
    else w.StringRef(code);
}

// A creation code field: a code index (-1 none) or a text reference (0 none).
void WriteCodeField(PackWriter& w, const std::string& code, const PackCompiled* compiled, int32_t index) {
    if (compiled) w.I32(index);
    else if (code.empty()) w.U32(0);
    else w.StringRef(code);
}

void WriteTimeLines(Build& b) {
    size_t t = 0;
    ListChunk(b, "TMLN", b.g.timelines, [&](const PackTimeLine& tl) {
        PackWriter& w = b.w;
        w.StringRef(tl.name);
        w.U32(uint32_t(tl.moments.size()));
        std::vector<PackWriter::Label> events;
        for (const PackMoment& m : tl.moments) {
            w.I32(m.step);
            events.push_back(w.NewLabel());
            w.Ref(events.back());
        }
        for (size_t i = 0; i < tl.moments.size(); ++i) {
            w.Place(events[i]);
            WriteEventRecord(w, tl.moments[i].code, b.code, b.code ? b.code->moments[t][i] : -1);
        }
        ++t;
    });
}

void WriteObjectEvents(PackWriter& w, const PackObject& o, const PackCompiled* compiled, size_t index) {
    w.U32(12);
    PackWriter::Label kinds[12];
    for (PackWriter::Label& k : kinds) {
        k = w.NewLabel();
        w.Ref(k);
    }
    for (int32_t kind = 0; kind < 12; ++kind) {
        std::vector<const PackEvent*> list;
        std::vector<int32_t> codes;
        for (size_t e = 0; e < o.events.size(); ++e) {
            if (o.events[e].kind != kind) continue;
            list.push_back(&o.events[e]);
            codes.push_back(compiled ? compiled->events[index][e] : -1);
        }
        w.Place(kinds[kind]);
        w.U32(uint32_t(list.size()));
        std::vector<PackWriter::Label> entries;
        for (size_t i = 0; i < list.size(); ++i) {
            entries.push_back(w.NewLabel());
            w.Ref(entries.back());
        }
        for (size_t i = 0; i < list.size(); ++i) {
            w.Place(entries[i]);
            w.I32(list[i]->sub);
            WriteEventRecord(w, list[i]->code, compiled, codes[i]);
        }
    }
}

void WriteObjects(Build& b) {
    const int32_t version = b.g.version;
    size_t index = 0;
    ListChunk(b, "OBJT", b.g.objects, [&](const PackObject& o) {
        PackWriter& w = b.w;
        w.StringRef(o.name);
        for (int32_t v : {o.sprite.index, o.visible, o.solid, o.depth, o.persistent, o.parent.index, o.mask.index})
            w.I32(v);
        w.I32(o.physics);
        w.I32(o.sensor);
        w.I32(o.shape);
        w.F32(o.density);
        w.F32(o.restitution);
        w.I32(o.group);
        w.F32(o.linearDamping);
        w.F32(o.angularDamping);
        w.U32(uint32_t(o.points.size() / 2));
        if (version >= 9) {
            w.F32(o.friction);
            w.I32(o.awake);
            w.I32(o.kinematic);
        }
        for (float v : o.points) w.F32(v);
        WriteObjectEvents(w, o, b.code, index++);
    });
}

// A list of fixed-size entries written by fn, entry after entry.
template <typename T, typename Fn>
void FixedList(PackWriter& w, PackWriter::Label at, const T* items, size_t n, Fn fn) {
    w.Place(at);
    w.U32(uint32_t(n));
    std::vector<PackWriter::Label> labels;
    for (size_t i = 0; i < n; ++i) {
        labels.push_back(w.NewLabel());
        w.Ref(labels.back());
    }
    for (size_t i = 0; i < n; ++i) {
        w.Place(labels[i]);
        fn(items[i]);
    }
}

void WriteRoom(PackWriter& w, const PackRoom& r, const PackCompiled* compiled, size_t index) {
    PackWriter::Label lists[4] = {w.NewLabel(), w.NewLabel(), w.NewLabel(), w.NewLabel()};
    w.StringRef(r.name);
    w.StringRef(r.caption);
    for (int32_t v : {r.width, r.height, r.speed, r.persistent, int32_t(r.colour), r.showColour}) w.I32(v);
    WriteCodeField(w, r.code, compiled, compiled ? compiled->roomCode[index] : -1);
    w.I32(r.viewsEnabled);
    for (PackWriter::Label l : lists) w.Ref(l);
    w.I32(r.physics);
    w.Zeros(16);
    w.F32(r.gravityX);
    w.F32(r.gravityY);
    w.F32(r.pixelsToMetres);
    FixedList(w, lists[0], r.backgrounds, 8, [&](const PackRoomBackground& bg) {
        for (int32_t v : {bg.visible, bg.foreground, bg.image.index, bg.x, bg.y, bg.htile, bg.vtile, bg.hspeed,
                          bg.vspeed, bg.stretch})
            w.I32(v);
    });
    FixedList(w, lists[1], r.views, 8, [&](const PackRoomView& v) {
        for (int32_t x : {v.visible, v.x, v.y, v.w, v.h, v.portX, v.portY, v.portW, v.portH, v.hborder, v.vborder,
                          v.hspeed, v.vspeed, v.follow.index})
            w.I32(x);
    });
    size_t instance = 0;
    FixedList(w, lists[2], r.instances.data(), r.instances.size(), [&](const PackInstance& in) {
        w.I32(in.x);
        w.I32(in.y);
        w.I32(in.object.index);
        w.I32(in.id);
        WriteCodeField(w, in.code, compiled, compiled ? compiled->instanceCode[index][instance] : -1);
        ++instance;
        w.F32(in.xscale);
        w.F32(in.yscale);
        w.U32(in.colour | in.alpha << 24);
        w.F32(in.rotation);
    });
    FixedList(w, lists[3], r.tiles.data(), r.tiles.size(), [&](const PackTile& t) {
        for (int32_t v : {t.x, t.y, t.background.index, t.left, t.top, t.w, t.h, t.depth, t.id}) w.I32(v);
        w.F32(t.xscale);
        w.F32(t.yscale);
        w.U32(t.colour | t.alpha << 24);
    });
}

void WriteRooms(Build& b) {
    size_t index = 0;
    ListChunk(b, "ROOM", b.g.rooms, [&](const PackRoom& r) { WriteRoom(b.w, r, b.code, index++); });
}

void WriteTexturePages(Build& b) {
    PackWriter& w = b.w;
    w.BeginChunk("TPAG");
    w.U32(uint32_t(b.atlas.Count()));
    for (int32_t i = 0; i < b.atlas.Count(); ++i) w.Ref(b.tpe[size_t(i)]);
    for (int32_t i = 0; i < b.atlas.Count(); ++i) {
        const PackImage* im = b.atlas.Image(i);
        const PackPlacement& at = b.atlas.Placement(i);
        if (im->width > 32767 || im->height > 32767 || at.x > 32767 || at.y > 32767)
            throw PackError("an image does not fit the 16-bit texture-page fields");
        w.Place(b.tpe[size_t(i)]);
        for (int32_t v : {at.x, at.y, im->width, im->height, 0, 0, im->width, im->height, im->width, im->height, at.page})
            w.U16(uint16_t(v));
    }
    w.EndChunk();

    w.BeginChunk("TXTR");
    const auto& pages = b.atlas.Pages();
    w.U32(uint32_t(pages.size()));
    std::vector<PackWriter::Label> entries, blobs;
    for (size_t p = 0; p < pages.size(); ++p) {
        entries.push_back(w.NewLabel());
        blobs.push_back(w.NewLabel());
        w.Ref(entries.back());
    }
    for (size_t p = 0; p < pages.size(); ++p) {
        w.Place(entries[p]);
        w.U32(0);
        w.Ref(blobs[p]);
    }
    for (size_t p = 0; p < pages.size(); ++p) {
        std::vector<uint8_t> png = Pack_EncodePng(pages[p]);
        w.Place(blobs[p]);
        w.Bytes(png.data(), png.size());
    }
    w.EndChunk();
}

// A name's occurrences in file order: the offsets of the instruction words.
struct Chain {
    std::string name;
    std::vector<uint32_t> at;
};

void AddOccurrence(std::vector<Chain>& chains, std::map<std::string, size_t>& index, const std::string& name,
                   uint32_t at) {
    auto it = index.find(name);
    if (it == index.end()) {
        it = index.emplace(name, chains.size()).first;
        chains.push_back({name, {}});
    }
    chains[it->second].at.push_back(at);
}

// A VARI or FUNC body: {name, occurrence count, first occurrence} per name;
// link(at, next) writes the operand of the occurrence at that leads to next
// (0 after the last).
template <typename Link>
void ChainChunk(PackWriter& w, const char* tag, const std::vector<Chain>& chains, Link link) {
    w.BeginChunk(tag);
    for (const Chain& c : chains) {
        w.StringRef(c.name);
        w.U32(uint32_t(c.at.size()));
        w.U32(c.at.empty() ? 0 : c.at.front());
        for (size_t k = 0; k < c.at.size(); ++k) link(c.at[k], k + 1 < c.at.size() ? c.at[k + 1] : c.at[k]);
    }
    w.EndChunk();
}

// CODE, VARI and FUNC. Entries start on a word boundary; each string operand
// becomes its text's index in STRG.
void WriteCode(Build& b) {
    PackWriter& w = b.w;
    const std::vector<PackCode>& codes = b.code->codes;
    w.BeginChunk("CODE");
    w.U32(uint32_t(codes.size()));
    std::vector<PackWriter::Label> labels;
    for (size_t i = 0; i < codes.size(); ++i) {
        labels.push_back(w.NewLabel());
        w.Ref(labels.back());
    }
    std::vector<Chain> variables, functions;
    std::map<std::string, size_t> variableIndex, functionIndex;
    std::vector<std::pair<uint32_t, uint32_t>> strings;  // operand offset, string index
    for (size_t i = 0; i < codes.size(); ++i) {
        const PackCode& c = codes[i];
        w.Zeros((4 - w.Pos() % 4) % 4);
        w.Place(labels[i]);
        w.StringRef(c.name);
        w.U32(uint32_t(c.bytecode.size()));
        const uint32_t start = w.Pos();
        w.Bytes(c.bytecode.data(), c.bytecode.size());
        const std::vector<std::string>& names = b.code->names;
        for (const PackCodeRef& r : c.variables) AddOccurrence(variables, variableIndex, names[r.name], start + r.at);
        for (const PackCodeRef& r : c.functions) AddOccurrence(functions, functionIndex, names[r.name], start + r.at);
        for (const PackCodeRef& r : c.strings) strings.push_back({start + r.at + 4, w.StringIndex(names[r.name])});
    }
    w.EndChunk();
    for (const auto& [at, index] : strings) w.PatchU32(at, index);
    // Chains run in file order, so each step is forward and the occurrences
    // of one name never meet another's.
    ChainChunk(w, "VARI", variables, [&](uint32_t at, uint32_t next) {
        // The low 29 bits hold the distance, signed; the top three stay.
        const uint32_t distance = next - at;
        if (distance >= (1u << 28)) throw PackError("the bytecode is too large for variable chains");
        w.PatchU32(at + 4, (w.WordAt(at + 4) & ~0x1FFFFFFFu) | distance);
    });
    ChainChunk(w, "FUNC", functions, [&](uint32_t at, uint32_t next) { w.PatchU32(at + 4, next - at); });
}

// Where each piece of code was written: its file relative to the game's
// folder ("objects/obj_a.txt") and the file's line of its line 0, by code
// index, in the order Pack_Compile took the code.
std::vector<PackCodeAt> CodePlaces(const PackGame& game, const PackCompiled& compiled) {
    std::vector<PackCodeAt> places(compiled.codes.size());
    auto place = [&](int32_t index, const char* folder, const PackCodeAt& at) {
        if (index < 0 || size_t(index) >= places.size()) return;
        places[size_t(index)] = {std::string(folder) + "/" + std::filesystem::path(at.file).filename().string(),
                                 at.line};
    };
    for (size_t i = 0; i < compiled.scripts.size() && i < game.scripts.size(); ++i)
        place(compiled.scripts[i], "scripts", game.scripts[i].at);
    for (size_t t = 0; t < compiled.moments.size() && t < game.timelines.size(); ++t)
        for (size_t m = 0; m < compiled.moments[t].size() && m < game.timelines[t].moments.size(); ++m)
            place(compiled.moments[t][m], "timelines", game.timelines[t].moments[m].at);
    for (size_t o = 0; o < compiled.events.size() && o < game.objects.size(); ++o)
        for (size_t e = 0; e < compiled.events[o].size() && e < game.objects[o].events.size(); ++e)
            place(compiled.events[o][e], "objects", game.objects[o].events[e].at);
    for (size_t r = 0; r < compiled.roomCode.size() && r < game.rooms.size(); ++r) {
        place(compiled.roomCode[r], "rooms", game.rooms[r].codeAt);
        for (size_t i = 0; i < compiled.instanceCode[r].size() && i < game.rooms[r].instances.size(); ++i)
            place(compiled.instanceCode[r][i], "rooms", game.rooms[r].instances[i].at);
    }
    return places;
}

// A list chunk of one entry per piece of code.
template <typename Fn>
void CodeListChunk(PackWriter& w, const char* tag, size_t count, Fn writeEntry) {
    w.BeginChunk(tag);
    w.U32(uint32_t(count));
    std::vector<PackWriter::Label> labels;
    for (size_t i = 0; i < count; ++i) {
        labels.push_back(w.NewLabel());
        w.Ref(labels.back());
    }
    for (size_t i = 0; i < count; ++i) {
        w.Place(labels[i]);
        writeEntry(i);
    }
    w.EndChunk();
}

// The debug-information file, by code index, with its own string table: for
// compiled code each entry's source text (SCPT), line table (DBGI) and
// bytecode length and digest (CSUM); for both forms the map of each piece of
// code to its file and line (SMAP), which names the code so that code
// compiled from source when the game starts finds its place too.
std::vector<uint8_t> WriteDebugFile(const PackGame& game, const PackCompiled& compiled, bool bytecode) {
    PackWriter w;
    const std::vector<PackCode>& codes = compiled.codes;
    if (bytecode) {
        CodeListChunk(w, "SCPT", codes.size(), [&](size_t i) { w.StringRef(codes[i].source); });
        CodeListChunk(w, "DBGI", codes.size(), [&](size_t i) {
            w.U32(uint32_t(codes[i].lines.size() / 8));
            w.Bytes(codes[i].lines.data(), codes[i].lines.size());
        });
        CodeListChunk(w, "CSUM", codes.size(), [&](size_t i) {
            const std::vector<uint8_t>& b = codes[i].bytecode;
            w.U32(uint32_t(b.size()));
            w.U32(DebugMap_CodeDigest(b.data(), uint32_t(b.size())));
        });
    }
    const std::vector<PackCodeAt> places = CodePlaces(game, compiled);
    CodeListChunk(w, "SMAP", codes.size(), [&](size_t i) {
        w.StringRef(codes[i].name);
        w.StringRef(places[i].file);
        w.I32(places[i].line);
    });
    return w.Finish();
}

std::vector<uint8_t> BuildFile(const PackGame& game, const PackCompiled* compiled) {
    Build b{game, PackWriter(), PackAtlas(), {}, compiled};
    PlanTextures(b);
    WriteHeader(b);
    WriteOptions(b);
    WriteExtensions(b);
    WriteSounds(b);
    size_t image = 0;
    WriteSprites(b, image);
    WriteBackgrounds(b, image);
    WritePaths(b);
    WriteScripts(b);
    WriteShaders(b);
    WriteFonts(b, image);
    WriteTimeLines(b);
    WriteObjects(b);
    WriteRooms(b);
    if (compiled) WriteCode(b);
    WriteTexturePages(b);
    return b.w.Finish();
}

// Written whole beside the target and renamed over it, so a failed or
// interrupted pack never leaves a cut game file where the old one stood.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data, std::string* error) {
    const std::string temp = path + ".qmpack-tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    const bool written =
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size())) && out.flush();
    out.close();
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        *error = path + ": cannot write the file";
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> Pack_Build(const PackGame& game) { return BuildFile(game, nullptr); }

PackFiles Pack_Build(const PackGame& game, const PackOptions& options) {
    PackFiles files;
    files.game = BuildFile(game, nullptr);
    if (!options.bytecode && !options.check) return files;
    // A compiled pack is built again from the compile, so the first file goes
    // to the compile rather than a copy of it.
    const PackCompiled compiled =
        options.bytecode ? Pack_Compile(game, std::move(files.game)) : Pack_Compile(game, files.game);
    if (options.bytecode) files.game = BuildFile(game, &compiled);
    files.debug = WriteDebugFile(game, compiled, options.bytecode);
    files.warnings = compiled.warnings;
    return files;
}

std::string Pack_DebugFileName(const std::string& gameFile) {
    const size_t dot = gameFile.rfind('.');
    const size_t slash = gameFile.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return gameFile.substr(0, dot) + ".nbdebug";
}

bool Pack_Directory(const std::string& dir, const std::string& outFile, std::string* error,
                    const PackOptions& options, std::vector<std::string>* warnings) {
    try {
        const PackGame game = Pack_ReadDescription(dir);
        if (warnings) *warnings = game.warnings;
        const PackFiles files = Pack_Build(game, options);
        if (warnings) warnings->insert(warnings->end(), files.warnings.begin(), files.warnings.end());
        if (!WriteFile(outFile, files.game, error)) return false;
        const std::string debug = Pack_DebugFileName(outFile);
        if (!files.debug.empty() && !debug.empty() && !WriteFile(debug, files.debug, error)) {
            std::remove(outFile.c_str());
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}
