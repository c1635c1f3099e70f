// What qmdebug writes to a terminal passes through this filter: names,
// values and source lines come from the game, and a byte the terminal would
// take as a control (an escape sequence, a carriage return, a C1 control)
// could redraw the screen, retitle the window or forge what it shows. Text
// and line breaks go through; every other control byte, and every byte
// that is not part of valid UTF-8, is written as \xNN.
#pragma once

#include <streambuf>
#include <string>

class TerminalBuffer : public std::streambuf {
public:
    explicit TerminalBuffer(std::streambuf* target) : m_target(target) {}
    ~TerminalBuffer() override;
    TerminalBuffer(const TerminalBuffer&) = delete;
    TerminalBuffer& operator=(const TerminalBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void Escape(unsigned char byte);
    // The bytes of a multi-byte character not yet complete, as escapes.
    void FlushPending();
    bool Put(const char* text, std::streamsize n);

    std::streambuf* m_target;
    unsigned char m_pending[4] = {};
    int m_have = 0;  // bytes of the character held
    int m_need = 0;  // bytes it takes in all
};

// A string value as a quoted literal: quotes and backslashes escaped, and
// line breaks and tabs written as \n, \r and \t (the filter escapes the rest).
std::string TerminalText_Quoted(const std::string& text);
