// Readable dump of a game file. Every read goes through View, which checks
// it against the file, so a damaged file shows its faults instead of
// crashing the dump.
#include "Pack.h"

#include "game/GameChunkWalk.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// Turns the bytes of a game file into lines of text, one block for each chunk. Pack_Dump checks
// the container's start, then walks the chunks twice: the first walk only notes where CODE lies,
// the second prints each chunk's heading and hands its body to Dumper::Chunk, which picks a
// printer by tag. Chunks that are lists go through List, which turns each stored reference into an
// absolute file offset for the printer. The text gathers in one shared stream, and bad data
// becomes a zero or a remark in brackets, so printing goes on after it.
class View {
public:
    View(const uint8_t* d, size_t n) : m_d(d), m_n(n) {}
    // Compares len with what is left after off instead of adding the two, since off + len could
    // wrap round for huge values. The first test must come first: it keeps m_n - off from going
    // below zero.
    bool Has(uint64_t off, uint64_t len) const { return off <= m_n && len <= m_n - off; }
    // Reads little-endian, whatever the host's byte order. On failure *v keeps its old value, so
    // callers set it to 0 first and may then ignore the result.
    bool U32(uint64_t off, uint32_t* v) const {
        if (!Has(off, 4)) return false;
        *v = uint32_t(m_d[off]) | uint32_t(m_d[off + 1]) << 8 | uint32_t(m_d[off + 2]) << 16 |
             uint32_t(m_d[off + 3]) << 24;
        return true;
    }
    // Gives 0 outside the file, which looks the same as a stored 0. Printers that must tell the
    // two apart call Has first.
    int32_t I32(uint64_t off) const {
        uint32_t v = 0;
        U32(off, &v);
        return int32_t(v);
    }
    // The cast to int16_t restores the sign: bytes FF FF give 65535 before it and -1 after.
    int32_t I16(uint64_t off) const { return Has(off, 2) ? int16_t(m_d[off] | m_d[off + 1] << 8) : 0; }
    uint8_t U8(uint64_t off) const { return Has(off, 1) ? m_d[off] : 0; }
    float F32(uint64_t off) const {
        uint32_t v = 0;
        U32(off, &v);
        float f;
        // Copies the bits instead of converting the number, so 0x3F800000 becomes 1.0.
        std::memcpy(&f, &v, 4);
        return f;
    }
    // A string reference: characters after a length word, NUL after them.
    std::string Str(uint32_t ref) const {
        if (ref == 0) return "(none)";
        uint32_t len = 0;
        // ref points at the characters, so the length word sits at ref - 4; ref < 4 is refused
        // because the subtraction would wrap. Adding 1 for the NUL is done in 64 bits, or a length
        // of 0xFFFFFFFF would become 0 and pass the check.
        if (ref < 4 || !U32(ref - 4, &len) || !Has(ref, uint64_t(len) + 1) || m_d[ref + len] != 0)
            return "(bad string reference " + std::to_string(ref) + ")";
        return std::string(reinterpret_cast<const char*>(m_d + ref), len);
    }
    std::string StrAt(uint64_t off) const {
        uint32_t ref = 0;
        return U32(off, &ref) ? Str(ref) : "(outside the file)";
    }

private:
    const uint8_t* m_d;
    size_t m_n;
};

std::string Quote(const std::string& s, size_t max = 60) {
    // max counts bytes of s, not of the result, so escapes can make the output longer than max.
    // The dots of a cut string go inside the closing quote.
    std::string out = "\"";
    for (size_t i = 0; i < s.size() && i < max; ++i) {
        char c = s[i];
        if (c == '\n') out += "\\n";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out + (s.size() > max ? "...\"" : "\"");
}

// Holds references only, so the View and the stream must outlive it. Pack_Dump fills it as an
// aggregate, so v and o have to stay the first two members, in this order.
struct Dumper {
    const View& v;
    std::ostringstream& o;
    // The CODE chunk's body and length, 0 when the file carries no compiled
    // code: then code fields hold text references, else code indices.
    uint32_t codeBody = 0, codeLength = 0;

    // Code entry n as "code N "NAME" (L bytes)".
    std::string Code(int32_t n) const {
        std::string text = "code " + std::to_string(n);
        uint32_t count = 0, entry = 0;
        if (n < 0) return text + " (none)";
        // Needs codeBody to be set: Pack_Dump sets it only for a CODE chunk of at least 4 bytes,
        // which keeps codeLength - 4 from wrapping. The entry's 8 bytes are its name reference and
        // its length.
        if (!v.U32(codeBody, &count) || uint32_t(n) >= count || uint64_t(count) * 4 > codeLength - 4 ||
            !v.U32(codeBody + 4 + uint64_t(n) * 4, &entry) || !v.Has(entry, 8))
            return text + " (no such entry)";
        return text + " " + Quote(v.StrAt(entry)) + " (" + std::to_string(v.I32(entry + 4)) + " bytes)";
    }

    // Entries of a list chunk; fn writes one entry's details.
    template <typename Fn>
    void List(uint32_t body, uint32_t len, Fn fn) {
        uint32_t count = 0;
        // The product is taken in 64 bits: a count of 0x40000001 times 4 would wrap to 4 in 32
        // bits and pass. In a chunk of 12 bytes, 8 remain after the count, so at most 2 entries
        // are accepted.
        if (!v.U32(body, &count) || uint64_t(count) * 4 > len - 4) {
            o << "  (bad list count)\n";
            return;
        }
        o << "  count " << count << "\n";
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t ref = 0;
            v.U32(body + 4 + uint64_t(i) * 4, &ref);
            // The index is printed before the entry is judged, so numbering stays true to the file
            // across empty slots. fn must end the line itself, and can rely on only the first 4
            // bytes at ref being inside the file.
            o << "  [" << i << "] ";
            if (ref == 0) o << "(empty)\n";
            else if (!v.Has(ref, 4)) o << "(reference " << ref << " outside the file)\n";
            else fn(ref);
        }
    }

    void Header(uint32_t b) {
        int32_t ver = v.U8(b + 1);
        o << "  debugger_off " << int(v.U8(b)) << "\n  version " << ver << "\n";
        o << "  file_name " << Quote(v.StrAt(b + 4)) << "\n  config " << Quote(v.StrAt(b + 8)) << "\n";
        o << "  last_instance_id " << v.I32(b + 12) << "\n  last_tile_id " << v.I32(b + 16) << "\n";
        o << "  game_id " << v.I32(b + 20) << "\n  name " << Quote(v.StrAt(b + 40)) << "\n";
        o << "  window " << v.I32(b + 60) << " x " << v.I32(b + 64) << "\n";
        char flags[16];
        std::snprintf(flags, sizeof flags, "0x%X", unsigned(v.I32(b + 68)));
        o << "  flags " << flags << "\n";
        if (ver >= 10) o << "  caption " << Quote(v.StrAt(b + 100)) << "\n";
        if (ver >= 13) o << "  steam_app_id " << v.I32(b + 120) << "\n";
        // Offset of the room order for versions 8 to 13, as each version's added fields push it
        // back. The caption at 100 moves it to 104 in version 10, and the word at 120 moves it to
        // 124 in version 13.
        static const uint32_t orderAt[] = {100, 100, 104, 112, 120, 124};
        // Must come before the lookup, since ver - 8 is used as an index into the six offsets.
        // Other versions get no room_order line.
        if (ver < 8 || ver > 13) return;
        uint32_t at = b + orderAt[ver - 8], n = 0;
        if (!v.U32(at, &n) || !v.Has(at + 4, uint64_t(n) * 4)) {
            o << "  room_order (outside the file)\n";
            return;
        }
        o << "  room_order";
        for (uint32_t i = 0; i < n; ++i) o << " " << v.I32(at + 4 + uint64_t(i) * 4);
        o << "\n";
    }

    void Options(uint32_t b) {
        o << "  words";
        // The 35 words fill 140 bytes, so the constant count is at b + 140 and the pairs start at
        // b + 144. Each pair is a name and a value reference: constant 2 has its name at b + 160
        // and its value at b + 164.
        for (uint32_t i = 0; i < 35; ++i) o << " " << v.I32(b + i * 4);
        uint32_t n = 0;
        v.U32(b + 140, &n);
        o << "\n  constants " << n << "\n";
        // The count is not checked beforehand; the loop ends at the first pair outside the file,
        // so fewer lines than the printed count can follow.
        for (uint32_t i = 0; i < n && v.Has(b + 144 + uint64_t(i) * 8, 8); ++i)
            o << "    " << v.StrAt(b + 144 + uint64_t(i) * 8) << " = " << Quote(v.StrAt(b + 148 + uint64_t(i) * 8))
              << "\n";
    }

    void Object(uint32_t e) {
        o << v.StrAt(e) << " sprite " << v.I32(e + 4) << " visible " << v.I32(e + 8) << " solid " << v.I32(e + 12)
          << " depth " << v.I32(e + 16) << " parent " << v.I32(e + 24) << " mask " << v.I32(e + 28) << "\n";
    }

    void Room(uint32_t e) {
        o << v.StrAt(e) << " " << v.I32(e + 8) << " x " << v.I32(e + 12) << " speed " << v.I32(e + 16);
        uint32_t inst = 0, n = 0;
        // n stays 0 if either read fails, which leaves out the count and skips the loop below.
        if (v.U32(e + 48, &inst) && v.U32(inst, &n)) o << " instances " << n;
        o << "\n";
        // Lists at most 1000 instances, though the count above is the full one. The first
        // reference to a record that does not fit ends the list.
        for (uint32_t i = 0; i < n && i < 1000; ++i) {
            uint32_t r = 0;
            if (!v.U32(inst + 4 + uint64_t(i) * 4, &r) || !v.Has(r, 36)) break;
            o << "    instance " << v.I32(r + 12) << " object " << v.I32(r + 8) << " at " << v.I32(r) << ","
              << v.I32(r + 4) << "\n";
        }
    }

    void Sound(uint32_t e) {
        // Checks all nine words at once, as List vouches for only the first and missing ones would
        // print as believable zeros.
        if (!v.Has(e, 36)) {
            o << "(entry runs past the end of the file)\n";
            return;
        }
        o << v.StrAt(e) << " kind " << v.I32(e + 4) << " file " << Quote(v.StrAt(e + 12)) << " extension "
          << Quote(v.StrAt(e + 8)) << " effects " << v.I32(e + 16) << " volume " << v.F32(e + 20) << " pan "
          << v.F32(e + 24) << " preload " << v.I32(e + 28) << " audio " << v.I32(e + 32) << "\n";
    }

    // A background: flags and the size its texture-page entry gives it.
    void Background(uint32_t e) {
        // Absolute offset of a texture-page entry, 0 for none. The size comes from its words at 16
        // and 18, while the TPAG lines show those at 4 and 6, so the two can differ.
        const uint32_t tpe = uint32_t(v.I32(e + 16));
        o << v.StrAt(e) << " transparent " << v.I32(e + 4) << " smooth " << v.I32(e + 8) << " preload "
          << v.I32(e + 12);
        if (tpe == 0) o << " no image\n";
        else if (!v.Has(tpe, 22)) o << " entry " << tpe << " (outside the file)\n";
        else o << " entry " << tpe << " size " << v.I16(tpe + 16) << " x " << v.I16(tpe + 18) << "\n";
    }
    // A texture page: flags and what its image looks like.
    void Page(uint32_t e) {
        uint32_t flags = 0, img = 0;
        v.U32(e, &flags);
        v.U32(e + 4, &img);
        o << "flags " << flags << " image at " << img;
        const uint8_t png[] = {0x89, 'P', 'N', 'G'};
        // A raw image needs 16 bytes, not just its 4-byte mark, because width, height and format
        // are read from the words after it.
        bool isPng = v.Has(img, 4), isRaw = v.Has(img, 16);
        for (uint32_t k = 0; k < 4; ++k) {
            isPng = isPng && v.U8(uint64_t(img) + k) == png[k];
            isRaw = isRaw && v.U8(uint64_t(img) + k) == uint8_t("RAW "[k]);
        }
        if (isPng) o << " PNG";
        else if (isRaw) o << " RAW " << v.I32(img + 4) << " x " << v.I32(img + 8) << " format " << v.I32(img + 12);
        o << "\n";
    }
    void Audio(uint32_t e) {
        uint32_t n = 0;
        v.U32(e, &n);
        if (!v.Has(uint64_t(e) + 4, n)) {
            o << "size " << n << " (runs past the end of the file)\n";
            return;
        }
        // Tests against the sound's own size n, so bytes that follow it in the file cannot
        // complete a match. A 10-byte sound fails "WAVE" at 8 on its third letter, as 8 + 2
        // reaches n.
        auto magic = [&](uint32_t at, const char* m) {
            for (uint32_t k = 0; m[k]; ++k)
                if (at + k >= n || v.U8(uint64_t(e) + 4 + at + k) != uint8_t(m[k])) return false;
            return true;
        };
        const char* kind = magic(0, "RIFF") && magic(8, "WAVE") ? "WAV" : magic(0, "OggS") ? "Ogg" : "data";
        o << "size " << n << " " << kind << "\n";
    }

    void Shader(uint32_t e) {
        uint32_t n = 0;
        // The count is the last fixed field, so reading it proves that the whole fixed part is
        // there.
        if (!v.U32(e + 40, &n)) {
            o << "(entry runs past the end of the file)\n";
            return;
        }
        o << v.StrAt(e) << " type " << v.I32(e + 4) << " attributes " << n;
        for (uint32_t i = 0; i < n && v.Has(e + 44 + uint64_t(i) * 4, 4) && i < 64; ++i)
            o << " " << v.StrAt(e + 44 + uint64_t(i) * 4);
        // Eight text references start at e + 8, so kPackShaderVertex (4) falls at e + 24 and
        // kPackShaderFragment (5) at e + 28.
        o << "\n    vertex " << Quote(v.StrAt(e + 24)) << "\n    fragment " << Quote(v.StrAt(e + 28)) << "\n";
    }

    // Count and references of a nested list, or false when they run outside.
    bool Nested(uint32_t at, uint32_t* n) const { return v.U32(at, n) && v.Has(uint64_t(at) + 4, uint64_t(*n) * 4); }

    // Goes down three levels: package, files, functions. Nested proves a list's references lie
    // inside the file before they are looped over, which also bounds the loop. A bad file or
    // function is reported and skipped, since its neighbours have references of their own.
    void Extension(uint32_t e) {
        uint32_t files = 0;
        o << v.StrAt(e + 4) << " folder " << Quote(v.StrAt(e));
        if (!Nested(e + 8, &files)) {
            o << " (bad file list)\n";
            return;
        }
        o << " files " << files << "\n";
        for (uint32_t i = 0; i < files; ++i) {
            uint32_t fe = 0, fns = 0;
            v.U32(e + 12 + uint64_t(i) * 4, &fe);
            o << "    file ";
            if (!Nested(fe + 16, &fns)) {
                o << "(bad entry)\n";
                continue;
            }
            o << Quote(v.StrAt(fe)) << " kind " << v.I32(fe + 12) << " init " << v.StrAt(fe + 8) << " final "
              << v.StrAt(fe + 4) << " functions " << fns << "\n";
            for (uint32_t k = 0; k < fns; ++k) {
                uint32_t fn = 0, args = 0;
                v.U32(fe + 20 + uint64_t(k) * 4, &fn);
                o << "      function ";
                if (!v.U32(fn + 20, &args) || !v.Has(uint64_t(fn) + 24, uint64_t(args) * 4)) {
                    o << "(bad entry)\n";
                    continue;
                }
                o << v.StrAt(fn) << " id " << v.I32(fn + 4) << " (";
                for (uint32_t a = 0; a < args; ++a) {
                    int32_t kind = v.I32(fn + 24 + uint64_t(a) * 4);
                    o << (a ? ", " : "") << (kind == 1 ? "string" : "real");
                }
                // Codes match kPackExtString (1) and kPackExtCdecl (12); other values print as
                // real or stdcall.
                o << ") -> " << (v.I32(fn + 12) == 1 ? "string" : "real") << " external " << v.StrAt(fn + 16)
                  << (v.I32(fn + 8) == 12 ? " cdecl" : " stdcall") << "\n";
            }
        }
    }

    // A tag with no branch here prints nothing beyond its heading. STRG references point at the
    // length word, hence the + 4 before Str. VARI and FUNC have no count: records of 12 bytes fill
    // the chunk, so a length of 30 gives two and leaves 6 bytes unread.
    void Chunk(uint32_t tag, uint32_t body, uint32_t len) {
        auto is = [&](const char* t) { return std::memcmp(&tag, t, 4) == 0; };
        auto nameOnly = [&](uint32_t e) { o << v.StrAt(e) << "\n"; };
        if (is("GEN8") || is("GEN7") || is("GENL")) Header(body);
        else if (is("OPTN")) Options(body);
        else if (is("STRG")) List(body, len, [&](uint32_t e) { o << Quote(v.Str(e + 4)) << "\n"; });
        else if (is("SCPT")) List(body, len, [&](uint32_t e) {
            if (codeBody != 0) o << v.StrAt(e) << " " << Code(v.I32(e + 4)) << "\n";
            else o << v.StrAt(e) << " " << Quote(v.StrAt(e + 4)) << "\n";
        });
        else if (is("CODE")) List(body, len, [&](uint32_t e) {
            o << Quote(v.StrAt(e)) << " " << v.I32(e + 4) << " bytes\n";
        });
        else if (is("VARI") || is("FUNC")) {
            // Back-to-back {name, occurrences, first occurrence}.
            for (uint32_t at = 0; at + 12 <= len; at += 12)
                o << "  " << v.StrAt(body + at) << " occurrences " << v.I32(body + at + 4) << "\n";
        }
        else if (is("OBJT")) List(body, len, [&](uint32_t e) { Object(e); });
        else if (is("ROOM")) List(body, len, [&](uint32_t e) { Room(e); });
        else if (is("SPRT")) List(body, len, [&](uint32_t e) {
            o << v.StrAt(e) << " " << v.I32(e + 4) << " x " << v.I32(e + 8) << " frames " << v.I32(e + 56) << "\n";
        });
        else if (is("TMLN")) List(body, len, [&](uint32_t e) { o << v.StrAt(e) << " moments " << v.I32(e + 4) << "\n"; });
        else if (is("PATH")) List(body, len, [&](uint32_t e) { o << v.StrAt(e) << " points " << v.I32(e + 16) << "\n"; });
        else if (is("TPAG")) List(body, len, [&](uint32_t e) {
            o << "page " << v.I16(e + 20) << " at " << v.I16(e) << "," << v.I16(e + 2) << " size " << v.I16(e + 4)
              << " x " << v.I16(e + 6) << "\n";
        });
        else if (is("TXTR")) List(body, len, [&](uint32_t e) { Page(e); });
        else if (is("BGND")) List(body, len, [&](uint32_t e) { Background(e); });
        else if (is("FONT")) List(body, len, nameOnly);
        else if (is("SOND")) List(body, len, [&](uint32_t e) { Sound(e); });
        else if (is("AUDO")) List(body, len, [&](uint32_t e) { Audio(e); });
        else if (is("SHDR")) List(body, len, [&](uint32_t e) { Shader(e); });
        else if (is("EXTN")) List(body, len, [&](uint32_t e) { Extension(e); });
    }
};

}  // namespace

std::string Pack_Dump(const uint8_t* data, size_t size) {
    View v(data, size);
    std::ostringstream o;
    uint32_t length = 0;
    // The size test comes first so that memcmp never reads past a short buffer.
    if (size < 8 || std::memcmp(data, "FORM", 4) != 0 || !v.U32(4, &length)) {
        o << "not a game file: no FORM container\n";
        return o.str();
    }
    o << "FORM length " << length << " (file " << size << " bytes)";
    // The stored length leaves out the 8 bytes of tag and length: a 1000-byte file should say 992.
    // A mismatch is only noted, and the dump goes on.
    if (uint64_t(length) != uint64_t(size) - 8) o << " MISMATCH: expected " << size - 8;
    o << "\n";
    Dumper d{v, o};
    // A walk of its own, because a SCPT chunk may come before CODE and its lines depend on
    // codeBody.
    GameChunk_Walk(data, size, [&](uint32_t tag, uint64_t body, uint32_t len) {
        if (std::memcmp(&tag, "CODE", 4) == 0 && len >= 4) {
            d.codeBody = uint32_t(body);
            d.codeLength = len;
        }
        return true;
    });
    const GameChunkWalkResult end = GameChunk_Walk(data, size, [&](uint32_t tag, uint64_t body, uint32_t len) {
        // The fifth byte stays 0 and ends the name. Unprintable bytes become '?'; those above 127
        // are caught by either comparison, whether char is signed or not.
        char name[5] = {};
        std::memcpy(name, &tag, 4);
        for (char& c : name)
            if (c && (c < 32 || c > 126)) c = '?';
        o << "chunk " << name << " at " << body - 8 << " length " << len << "\n";
        if (len > 0) d.Chunk(tag, uint32_t(body), len);
        return true;
    });
    if (end.end != GameChunkWalkEnd::Done) o << "chunk at " << end.at << " runs past the end of the file\n";
    return o.str();
}
