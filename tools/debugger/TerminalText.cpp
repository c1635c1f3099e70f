/*
 * Passes bytes on to a target stream buffer, letting through printable ASCII, newline, tab and
 * well-formed UTF-8, and writing other bytes as \xNN. overflow judges one byte at a time and holds
 * an unfinished character in m_pending until its last byte arrives or a wrong one breaks it. The
 * quoting function at the end works on whole strings and does not touch that state.
 */
#include "TerminalText.h"

#include <cstdio>

namespace {

// The length of the character a lead byte opens, 0 for no lead byte.
int SequenceLength(unsigned char b) {
    // C0 and C1 are left out because they could only open overlong forms.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Whether the second byte keeps the sequence a character a terminal shows:
// no C1 control (U+0080..U+009F), no overlong form, no surrogate, nothing
// past U+10FFFF.
bool SecondAllowed(unsigned char lead, unsigned char b) {
    if (b < 0x80 || b > 0xBF) return false;
    switch (lead) {
        // C2 9B would be U+009B, so it is refused and comes out as \xc2\x9b.
        case 0xC2: return b >= 0xA0;
        case 0xE0: return b >= 0xA0;
        case 0xED: return b <= 0x9F;
        case 0xF0: return b >= 0x90;
        case 0xF4: return b <= 0x8F;
        default: return true;
    }
}

}  // namespace

// Writes out a character cut short at the end, so the target must still exist here.
TerminalBuffer::~TerminalBuffer() { FlushPending(); }

bool TerminalBuffer::Put(const char* text, std::streamsize n) { return m_target->sputn(text, n) == n; }

void TerminalBuffer::Escape(unsigned char byte) {
    char b[8];
    std::snprintf(b, sizeof b, "\\x%02x", byte);
    Put(b, 4);
}

void TerminalBuffer::FlushPending() {
    for (int i = 0; i < m_have; ++i) Escape(m_pending[i]);
    m_have = m_need = 0;
}

TerminalBuffer::int_type TerminalBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const auto b = static_cast<unsigned char>(c);
    if (m_have > 0) {
        // E2 82 41 shows the path: E2 waits for three bytes, 82 fits, 41 does not, giving
        // \xe2\x82A.
        const bool fits = m_have == 1 ? SecondAllowed(m_pending[0], b) : (b >= 0x80 && b <= 0xBF);
        if (fits) {
            m_pending[m_have++] = b;
            if (m_have == m_need) {
                Put(reinterpret_cast<const char*>(m_pending), m_have);
                m_have = m_need = 0;
            }
            return c;
        }
        FlushPending();  // a broken character: its bytes escaped, this one judged afresh
    }
    if (b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7F)) {
        const char ch = static_cast<char>(b);
        Put(&ch, 1);
    } else if (const int length = SequenceLength(b); length > 0) {
        m_pending[0] = b;
        m_have = 1;
        m_need = length;
    } else {
        Escape(b);
    }
    return c;
}

// Held bytes stay held, so a flush in mid-character does not break it.
int TerminalBuffer::sync() { return m_target->pubsync(); }

std::string TerminalText_Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // Other control bytes stay as they are.
            default: out += ch; break;
        }
    }
    return out + "\"";
}
